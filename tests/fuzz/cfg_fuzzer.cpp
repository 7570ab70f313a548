// Fuzz target: the RMC cfg reader, with and without a ".elm" file beside it,
// and what follows a read structure. An input is the cfg text, optionally
// followed by a line "=== elm ===" and the text of the element file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_support.hpp"
#include "structure_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view separator = "\n=== elm ===\n";
  const std::string_view input = vitrel::fuzz::as_text(data, size);
  const auto at = input.find(separator);
  if (at == std::string_view::npos) {
    vitrel::fuzz::run_structure_input(input, "cfg");
  } else {
    vitrel::fuzz::run_structure_input(input.substr(0, at + 1), "cfg", input.substr(at + separator.size()));
  }
  return 0;
}
