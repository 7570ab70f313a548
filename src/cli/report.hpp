#pragma once
// What a command prints. For people: lines of text on stdout. With --json:
// one JSON document on stdout holding the numbers the text shows (units in
// the key names: _A, _A3, _deg, _per_A, ...), printed once the command has
// succeeded; lines that only tell what happened (files written, saved
// groups) then go to stderr, so stdout stays one parseable document.
#include <cstdio>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace CLI {
class App;
}

namespace vitrel::cli {

using Json = nlohmann::ordered_json;

// Adds --json to `command`.
void add_json_flag(CLI::App* command);

// Whether this run prints JSON.
bool json_output();

// The document the command fills; printed by print_json_document.
Json& json_document();

// Prints the document with --json when a command filled it (MPI ranks other
// than 0 leave it empty and print nothing).
void print_json_document();

// A line of the text output: printed without --json only.
template <typename... T>
void text(fmt::format_string<T...> format, T&&... args) {
  if (!json_output()) fmt::print(format, std::forward<T>(args)...);
}

// A line about what happened: stdout without --json, stderr with it.
template <typename... T>
void note(fmt::format_string<T...> format, T&&... args) {
  if (json_output()) {
    std::fflush(stdout);
    fmt::print(stderr, format, std::forward<T>(args)...);
  } else {
    fmt::print(format, std::forward<T>(args)...);
  }
}

}  // namespace vitrel::cli
