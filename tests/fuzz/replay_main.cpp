// Replays saved fuzz inputs without libFuzzer, so the normal test suite (any
// compiler) runs every input that once crashed a target. Each argument is a
// file or a folder; folders are walked recursively in sorted order and names
// starting with "." are skipped. A single allocation above the fuzzer's
// default limit aborts here as it does under the fuzzer, so an input that once
// asked for an absurd amount of memory cannot pass by throwing bad_alloc into
// a catch-all: AddressSanitizer enforces the limit when it is present (on
// malloc too), replacements of operator new do it otherwise.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

#if defined(__SANITIZE_ADDRESS__)
#define VITREL_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VITREL_REPLAY_ASAN 1
#endif
#endif

namespace {

std::vector<std::filesystem::path> collect(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  if (fs::is_regular_file(path)) {
    files.push_back(path);
  } else {
    for (auto it = fs::recursive_directory_iterator(path); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path().filename().string().starts_with(".")) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

// libFuzzer's default -malloc_limit_mb.
#ifdef VITREL_REPLAY_ASAN
// ASAN_OPTIONS from the environment still come on top.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=2048"; }
#else
namespace {

constexpr std::size_t allocation_limit = std::size_t{2048} << 20;

void* allocate(std::size_t size) {
  if (size > allocation_limit) {
    std::fprintf(stderr, "replay: an allocation of %zu bytes exceeds the limit of %zu bytes\n", size,
                 allocation_limit);
    std::abort();
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
    return 2;
  }
  std::size_t replayed = 0;
  for (int a = 1; a < argc; ++a) {
    const std::filesystem::path root = argv[a];
    if (!std::filesystem::exists(root)) {
      std::fprintf(stderr, "replay: %s does not exist\n", root.c_str());
      return 2;
    }
    for (const auto& file : collect(root)) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  std::fprintf(stderr, "replay: %zu input(s) passed\n", replayed);
  return 0;
}
