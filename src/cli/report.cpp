/*
 * Holds the process-wide --json switch and the one document that commands fill as they run, which
 * is printed in a single piece at the end if it is not empty.
 */
#include "cli/report.hpp"

#include <CLI/CLI.hpp>

namespace vitrel::cli {

namespace {

bool json_requested = false;

}  // namespace

void add_json_flag(CLI::App* command) {
  command->add_flag("--json", json_requested,
                    "Print one JSON document on stdout with the numbers of the text output (units in the key "
                    "names); messages go to stderr");
}

bool json_output() { return json_requested; }

Json& json_document() {
  // Created on first use and shared by all callers, so keys from different functions end up
  // together.
  static Json document = Json::object();
  return document;
}

void print_json_document() {
  if (!json_requested || json_document().empty()) return;
  // File names and comment lines may hold bytes that are not UTF-8.
  const std::string text = json_document().dump(2, ' ', false, Json::error_handler_t::replace);
  fmt::print("{}\n", text);
  std::fflush(stdout);
}

}  // namespace vitrel::cli
