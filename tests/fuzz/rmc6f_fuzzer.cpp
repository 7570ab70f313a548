// Fuzz target: the rmc6f reader and what follows a read structure.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "structure_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vitrel::fuzz::run_structure_input(vitrel::fuzz::as_text(data, size), "rmc6f");
  return 0;
}
