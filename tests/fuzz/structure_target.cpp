#include "structure_target.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/file.hpp"
#include "core/io/cfg_file.hpp"
#include "fuzz_support.hpp"

namespace vitrel::fuzz {

namespace {

// As `vitrel-cli --elements Si,O` would give them when no .elm file is there.
const std::vector<std::string> typed_symbols = {"Si", "O"};

// The symbols the command line tool hands to the cfg reader.
core::io::Symbols cfg_symbols(core::io::CFGFile& cfg, bool have_elements_file) {
  const int types = cfg.info().nmol_types.value_or(0);
  core::io::Symbols symbols = have_elements_file ? cfg.readelements(types) : core::io::Symbols(typed_symbols);
  if (!symbols || static_cast<int>(symbols->size()) < types) return std::nullopt;
  return symbols;
}

void read_frames(core::io::InputFile& reader, bool have_elements_file) {
  int frames = 0;
  core::io::Symbols symbols;
  expect_errors([&] {
    core::FileInfo& info = reader.info();
    frames = info.num_frames.value_or(0);
    (void)info.volume();
    if (auto* cfg = dynamic_cast<core::io::CFGFile*>(&reader)) symbols = cfg_symbols(*cfg, have_elements_file);
    else if (reader.needs_type_symbols()) {
      // As `--types` gives them, else the file's own guess.
      const auto guess = reader.guess_type_symbols();
      symbols = guess ? guess->symbols : typed_symbols;
    }
  });
  // The first and the last frame, and the one after the last (refused).
  std::vector<int> wanted = {0, std::max(frames - 1, 0), std::max(frames, 1)};
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  for (const int frame : wanted)
    expect_errors([&] {
      core::Atoms atoms = reader.getatoms(frame, symbols);
      exercise_atoms(atoms);
    });
}

}  // namespace

void run_structure_input(std::string_view bytes, const std::string& extension,
                         std::optional<std::string_view> elements) {
  clear_scratch();
  const ResourceGuard guard;
  {
    const auto path = write_scratch("case." + extension, bytes);
    if (elements) write_scratch("case.elm", *elements);
    std::unique_ptr<core::io::InputFile> reader;
    expect_errors([&] { reader = core::File::open(path.string()); });
    if (reader) read_frames(*reader, elements.has_value());
  }
  guard.check();
}

}  // namespace vitrel::fuzz
