// Fuzz target: the unpacking of compressed files. The first byte picks the
// format (gzip, bzip2, xz); the rest is the file, read as an xyz inside.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "structure_target.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const suffixes[] = {"xyz.gz", "xyz.bz2", "xyz.xz"};
  vitrel::fuzz::run_structure_input(vitrel::fuzz::as_text(data + 1, size - 1), suffixes[data[0] % 3]);
  return 0;
}
