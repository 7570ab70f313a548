/*
 * Tests the two JSON stores for cutoff radii, the history of radii used per file and frame and the
 * named presets. A store loads its file on construction, is changed in memory and reaches the disk
 * only through save(), so the tests compare either the lists in memory or the exact file text.
 * Entry order is part of the contract, since later additions come first and filtering sorts by
 * preferred file.
 */
#include "config/cutoff_stores.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace vitrel::config;
using vitrel::test::read_file;
using vitrel::test::TempDir;
using vitrel::test::write_file;
using vitrel::util::DateTime;

namespace {
HistoryEntry entry(const std::string& file, int frame, DateTime time, CutoffRadii radii) {
  return HistoryEntry{file, frame, Date(time), std::move(radii)};
}
}  // namespace

TEST(CutoffHistory, WritesSingleLineJsonAsPythonDoes) {
  TempDir dir;
  CutoffHistory history(dir / "cutoff_history.json");
  history.add(entry("glass.xyz", 0, {2024, 1, 2, 3, 4, 5, 0}, {{"Si", 2.0}, {"O", 1.5}}));
  // Added second but expected first in the file. Its 120 microseconds test the fraction, which is
  // written only when it is not zero.
  history.add(entry("caf\u00e9.xyz", 2, {2024, 1, 2, 3, 4, 5, 120}, {{"Na", 2.25}}));
  history.save();
  const auto text = read_file(dir / "cutoff_history.json");
  // The accented letter is escaped to plain ASCII, whole radii keep their ".0", and Si stays
  // before O as entered instead of being sorted.
  EXPECT_EQ(text,
            "[[\"caf\\u00e9.xyz\", 2, \"2024-01-02T03:04:05.000120\", {\"Na\": 2.25}], "
            "[\"glass.xyz\", 0, \"2024-01-02T03:04:05\", {\"Si\": 2.0, \"O\": 1.5}]]");

  CutoffHistory again(dir / "cutoff_history.json");
  ASSERT_EQ(again.history().size(), 2u);
  EXPECT_EQ(again.history(), history.history());
  EXPECT_EQ(again.history()[1].time.str(), "01/02/24, 03:04");
  again.save();  // read and written again: the same text, radii in their order
  EXPECT_EQ(read_file(dir / "cutoff_history.json"), text);
}

TEST(CutoffHistory, FilterByElementsAndPreferredFiles) {
  TempDir dir;
  CutoffHistory history(dir / "h.json");
  const DateTime t{2024, 5, 1, 12, 0, 0, 0};
  const auto si_o = entry("b.xyz", 0, t, {{"Si", 2.0}, {"O", 1.5}});
  const auto si_o_na = entry("a.xyz", 0, t, {{"Si", 2.0}, {"O", 1.5}, {"Na", 2.2}});
  const auto glass0 = entry("glass.xyz", 0, t, {{"Si", 1.0}, {"O", 1.0}});
  const auto glass1 = entry("glass.xyz", 1, t, {{"Si", 1.0}, {"O", 1.0}});
  history.extend({glass1, si_o, si_o_na, glass0});

  // With true, an entry may hold further elements, so the one with Na matches as well. With false
  // the sets must be equal, which leaves a single entry below.
  EXPECT_EQ(history.filtered_history({"Si", "O"}, true).size(), 4u);
  const auto exact = history.filtered_history({"Si", "O", "Na"}, false);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0], si_o_na);

  // The map names preferred frames per file. Frame 0 of glass.xyz comes first, then the other
  // frame of the same file, then the remaining files.
  const auto ordered = history.filtered_history({"Si", "O"}, true, std::map<std::string, std::set<int>>{{"glass.xyz", {0}}});
  ASSERT_EQ(ordered.size(), 4u);
  EXPECT_EQ(ordered[0], glass0);
  EXPECT_EQ(ordered[1], glass1);
  EXPECT_EQ(ordered[2], si_o_na);  // other files by name: a.xyz before b.xyz
  EXPECT_EQ(ordered[3], si_o);
}

TEST(CutoffHistory, ExtendPutsOldestFirstAndEqualTimesReversed) {
  TempDir dir;
  CutoffHistory history(dir / "h.json");
  const DateTime same{2024, 1, 1, 0, 0, 0, 0};
  history.extend({entry("1", 0, same, {}), entry("2", 0, same, {}), entry("3", 0, same, {})});
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : history.history()) out.push_back(e.filename);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"3", "2", "1"}));

  // The new batch goes ahead of the existing entries with its oldest at the very front, giving
  // old, new, 3, 2, 1. Removing the first two restores the previous list.
  history.extend({entry("new", 0, {2025, 1, 1, 0, 0, 0, 0}, {}), entry("old", 0, {2020, 1, 1, 0, 0, 0, 0}, {})});
  EXPECT_EQ(names().front(), "old");
  history.remove_list({history.history()[0], history.history()[1]});
  EXPECT_EQ(names(), (std::vector<std::string>{"3", "2", "1"}));
}

TEST(CutoffStores, DamagedFileIsKeptAsideAndStoreStartsEmpty) {
  TempDir dir;
  // The cases fail at different depths: text that is no JSON, a frame that is no number, an
  // unreadable time, an object instead of a list, and a radius given as text.
  const std::pair<const char*, const char*> damaged[] = {
      {"not json at all", "cutoff_history.json"},
      {"[[\"a.xyz\", \"zero\", \"2024-01-01T00:00:00\", {}]]", "cutoff_history.json"},
      {"[[\"a.xyz\", 0, \"not a time\", {}]]", "cutoff_history.json"},
      {"{\"a\": 1}", "cutoff_presets.json"},
      {"[[\"name\", {\"Si\": \"big\"}]]", "cutoff_presets.json"},
  };
  for (const auto& [text, name] : damaged) {
    const auto path = dir / name;
    write_file(path, text);
    const bool is_history = std::string(name) == "cutoff_history.json";
    const std::size_t size = is_history ? CutoffHistory(path).history().size() : CutoffPresets(path).presets().size();
    EXPECT_EQ(size, 0u) << text;
    auto bad = path;
    // Appends to the file name itself; the / operator would make ".bad" a child of the path.
    bad += ".bad";
    EXPECT_EQ(read_file(bad), text);
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::remove(bad);
  }
}

TEST(CutoffPresets, MissingFileIsEmptyAndSavingCreatesIt) {
  TempDir dir;
  CutoffPresets presets(dir / "sub" / "cutoff_presets.json");
  EXPECT_TRUE(presets.presets().empty());
  presets.extend({{"first", {{"Si", 2.0}}}, {"second", {{"O", 1.5}}}});
  presets.save();
  // The later preset of the batch is written first, and save() has created the missing "sub"
  // directory.
  EXPECT_EQ(read_file(dir / "sub" / "cutoff_presets.json"), "[[\"second\", {\"O\": 1.5}], [\"first\", {\"Si\": 2.0}]]");
  presets.remove({"second", {{"O", 1.5}}});
  ASSERT_EQ(presets.presets().size(), 1u);
  EXPECT_EQ(presets.presets()[0].name, "first");
}

TEST(CutoffPresets, SaveFailureIsLoggedAndRaised) {
  TempDir dir;
  write_file(dir / "blocker", "a file where a directory should be");
  CutoffPresets presets(dir / "blocker" / "cutoff_presets.json");
  presets.add({"p", {}});
  testing::internal::CaptureStdout();
  // Unlike the settings, which only print a write error, this store logs it and also throws, so
  // callers have to handle it.
  EXPECT_THROW(presets.save(), std::system_error);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Could not save cutoff radii presets"), std::string::npos);
}
