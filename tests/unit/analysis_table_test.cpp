// The analysis table: what each declaration promises (its members, a read
// that inverts its write, an example that fits the structure), and that an
// analysis declared only here, outside the table, gets the whole stored life.
#include "core/analysis_groups.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/errors.hpp"
#include "core/hdf5_layout.hpp"
#include "core/stored_results.hpp"
#include "results_fixture.hpp"
#include "test_support.hpp"

namespace vitrel::core {
namespace {

using test::TempDir;

std::set<std::string> root_members(const h5::File& file) {
  const auto names = file.root().members();
  return {names.begin(), names.end()};
}

// A save replaces exactly the declared members: one left out would be copied
// from the old file beside the new content (stale cavities next to new domains).
TEST(AnalysisTable, EachDeclarationWritesExactlyItsMembers) {
  TempDir dir;
  const auto atoms = test::ten_atoms();
  StoredAnalyses::for_each([&](auto a) {
    using A = typename decltype(a)::type;
    const auto path = dir / (std::string(A::name) + ".hdf5");
    auto file = h5::File::create(path);
    write_record<A>(file.root(), A::example(*atoms));
    const auto members = members_of<A>();
    EXPECT_EQ(root_members(file), std::set<std::string>(members.begin(), members.end())) << A::name;
  });
}

// The example of each declaration fits the structure it was made for (the
// fuzz template depends on it) and reads back as it was written.
TEST(AnalysisTable, EachExampleReadsBackCheckedAndEqual) {
  TempDir dir;
  for (const auto& atoms : {test::ten_atoms(), std::make_shared<Atoms>(
                                                   Positions{{0, 0, 0}, {1.6, 0, 0}, {0, 1.6, 0}, {3, 3, 3}},
                                                   RadiiInput{}, std::vector<std::string>{"Si", "O", "O", "Na"},
                                                   std::string_view("CUB 10.0"))}) {
    StoredAnalyses::for_each([&](auto a) {
      using A = typename decltype(a)::type;
      const auto path = dir / (std::string(A::name) + ".hdf5");
      const auto example = A::example(*atoms);
      {
        auto file = h5::File::create(path);
        write_record<A>(file.root(), example);
      }
      const auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
      const auto read = read_record<A>(file.root(), atoms.get());
      ASSERT_TRUE(read) << A::name;
      if constexpr (!std::is_same_v<A, StoredCavities>) {
        static_assert(std::equality_comparable<typename A::Record>, "give the record operator== = default");
        EXPECT_EQ(*read, example) << A::name;
      } else {  // the cavity record classes have no equality
        EXPECT_EQ(read->domains.volumes, example.domains.volumes);
        EXPECT_EQ(read->domains.critical_domains, example.domains.critical_domains);
        EXPECT_EQ(read->surface_cavities->multicavities, example.surface_cavities->multicavities);
        EXPECT_EQ(read->setting.resolution, example.setting.resolution);
      }
      std::filesystem::remove(path);
    });
  }
}

// ---------------------------------------------------------------------------
// An analysis the table does not list: one volume per atom.

struct AtomVolumesGroup {
  std::vector<double> volumes;
};

struct StoredAtomVolumes {
  using Record = AtomVolumesGroup;
  static constexpr const char* name = "atom_volumes";
  static void write(h5::Group& g, const Record& r) {
    g.write("volumes", std::span<const double>(r.volumes), {r.volumes.size()});
  }
  static Record read(const h5::Group& g) { return {h5::read_floats(g, "volumes", {h5::any})}; }
  static void check(const Record& r, const Atoms& atoms) {
    if (r.volumes.size() != static_cast<std::size_t>(atoms.number))
      throw h5::Error(fmt::format("HDF5: {} volumes for {} atoms", r.volumes.size(), atoms.number));
  }
  static std::string summary(const Record& r) { return fmt::format("{} volumes", r.volumes.size()); }
  static Record example(const Atoms& atoms) { return {std::vector<double>(atoms.number, 1.0)}; }
};

TEST(AnalysisTable, AnAnalysisDeclaredOnceIsSavedLoadedCheckedAndPrinted) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  const auto atoms = test::ten_atoms();
  test::write_full_results_file(path, atoms);

  EXPECT_FALSE(load_analysis<StoredAtomVolumes>(path, atoms.get()));
  const AtomVolumesGroup volumes{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_FALSE(save_analysis<StoredAtomVolumes>(path, *atoms, volumes).kept);
  ASSERT_TRUE(load_analysis<StoredAtomVolumes>(path, atoms.get()));
  EXPECT_EQ(load_analysis<StoredAtomVolumes>(path, atoms.get())->volumes, volumes.volumes);
  // Saved beside everything else, which still reads whole.
  const auto stored = read_stored_results(path);
  EXPECT_TRUE(stored.analysis<StoredPdf>() && stored.analysis<StoredTetrahedra>() && stored.file->rings_guttman &&
              stored.file->domains);

  EXPECT_EQ(results_line<StoredAtomVolumes>(volumes), "  atom_volumes         10 volumes");
  EXPECT_EQ(results_line<StoredAtomVolumes>(std::nullopt), "  atom_volumes         -");

  // The check against the structure of the file, and a save for another structure.
  const auto moved = test::ten_atoms(0.5);
  save_analysis<StoredAtomVolumes>(path, *atoms, {{1, 2, 3}});
  EXPECT_TRUE(load_analysis<StoredAtomVolumes>(path));
  EXPECT_THROW(load_analysis<StoredAtomVolumes>(path, atoms.get()), FileError);
  const auto outcome = save_analysis<StoredAtomVolumes>(path, *moved, volumes);
  ASSERT_TRUE(outcome.kept);
  EXPECT_TRUE(load_analysis<StoredAtomVolumes>(outcome.kept->path));
  EXPECT_FALSE(load_analysis<StoredPdf>(path));  // the new file holds the structure and the group only
  EXPECT_TRUE(load_analysis<StoredAtomVolumes>(path, moved.get()));
}

}  // namespace
}  // namespace vitrel::core
