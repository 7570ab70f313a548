// Reading a results file trusts nothing: each case damages one member of a
// sound file the way a broken or hostile file would, and the whole file must be
// refused with FileError "Cannot read results." naming what was wrong.
#include "core/stored_results.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/errors.hpp"
#include "results_fixture.hpp"
#include "test_support.hpp"

namespace vitrel::core {
namespace {

using test::TempDir;

// Replaces a dataset (given as "group/name" or "name") by one the writer makes.
void replace(h5::File& file, const std::string& path, const std::function<void(h5::Group&, const std::string&)>& make) {
  // The split is at the last slash, so everything before it is the group. "pdf/r" gives the group
  // "pdf" and the name "r", while "critical_domains" has no slash and is looked up in the root,
  // opened as ".".
  const auto slash = path.rfind('/');
  h5::Group group = slash == std::string::npos ? file.root().open_group(".") : file.root().open_group(path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The old dataset must go first, because an HDF5 group holds one link per name and creating a
  // second dataset under that name fails. The path therefore has to name a dataset that already
  // exists.
  group.remove(name);
  make(group, name);
}

// The returned writer runs long after this call has ended, so it captures copies; the span views
// the closure's own vector, not the parameter. The number of values has to equal the product of
// the extents, as with six values for {3, 2}.
auto floats(std::vector<double> values, h5::Dims dims) {
  return [=](h5::Group& g, const std::string& n) { g.write(n, std::span<const double>(values), dims); };
}
// Writes 64-bit integers, also for tables with -1 padding, which the caller spells out: {0, 1, 10,
// -1} with {1, 4} is one row of three indices and one pad.
auto integers(std::vector<std::int64_t> values, h5::Dims dims) {
  return [=](h5::Group& g, const std::string& n) { g.write(n, std::span<const std::int64_t>(values), dims); };
}
auto texts(std::vector<std::string> values, h5::Dims dims) {
  return [=](h5::Group& g, const std::string& n) { g.write(n, values, dims); };
}

// A dataset created with the C API whose values are never written: only its
// declared extents and layout are in the file.
auto declared(h5::Dims dims, hid_t type, bool chunked) {
  // An ASSERT here leaves only this lambda, not the test: the failure is recorded, but the caller
  // goes on to read the file. It also requires the lambda to return void.
  return [=](h5::Group& g, const std::string& n) {
    // Without maximum extents the dataset has a fixed size. A zero extent is legal here, which the
    // case of rings with no atoms depends on.
    const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    ASSERT_GE(space, 0);
    const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
    if (chunked) {
      // A chunk of one element per dimension is valid for every rank and for each nonzero extent.
      // HDF5 allocates chunks as they are written, so none reaches the file, and the deflate
      // filter is allowed only on a chunked layout.
      const h5::Dims chunk(dims.size(), 1);
      H5Pset_chunk(plist, static_cast<int>(chunk.size()), chunk.data());
      H5Pset_deflate(plist, 4);
    } else {
      // Late allocation puts off reserving the contiguous block until the first write, which never
      // comes. With early allocation the 283333334 x 3 doubles would take about 6.8 GB on disk.
      H5Pset_alloc_time(plist, H5D_ALLOC_TIME_LATE);
    }
    const hid_t dataset = H5Dcreate2(g.id(), n.c_str(), type, space, H5P_DEFAULT, plist, H5P_DEFAULT);
    ASSERT_GE(dataset, 0) << "HDF5 refused to create the hostile dataset";
    // These ids come straight from the C API and have no owner to close them. By default HDF5
    // keeps a file open while an object in it is open, so a leaked dataset id could outlast the
    // close of the file.
    H5Dclose(dataset);
    H5Pclose(plist);
    H5Sclose(space);
  };
}

// A sound group of the analysis for the fixture's atoms, for cases that then
// damage one of its datasets.
template <typename A>
void add_example(h5::File& file) {
  // Has to run before replace(), which opens the group and removes a dataset from it. The example
  // is built for the same ten atoms as the rest of the file, so the later damage is the only
  // contradiction.
  auto root = file.root().open_group(".");
  write_record<A>(root, A::example(*test::ten_atoms()));
}

// One way to damage a sound file. The label goes into the failure trace, the function edits the
// open file, and the cause is matched as a substring, so it must be specific enough to tell this
// refusal from another.
struct HostileCase {
  const char* what;
  std::function<void(h5::File&)> damage;
  const char* cause;  // a part of the reported cause
};

// The cases are independent, since each is applied to a fresh copy of the sound file. Where
// several datasets depend on one another, a case changes them together, so that the expected cause
// is the one reported.
std::vector<HostileCase> hostile_cases() {
  // 2^32 x 2^32 is 2^64, which wraps to 0 in a 64-bit product, so a plain multiplication would see
  // an empty table. The next case, 2^54 x 0, really has zero elements: no byte count can refuse
  // it, only the rule on ring length.
  constexpr hsize_t two32 = hsize_t{1} << 32;
  return {
      {"ring table declaring (2^32, 2^32)",
       [](h5::File& f) { replace(f, "rings_guttman/indexes", declared({two32, two32}, H5T_STD_I64LE, true)); },
       "overflow the element count"},
      {"ring table declaring 2^54 rings of no atoms",
       [](h5::File& f) { replace(f, "rings_guttman/indexes", declared({hsize_t{1} << 54, 0}, H5T_STD_I64LE, false)); },
       "fewer than three atoms"},
      {"6.8 GB of r values declared in a small file (compressed chunks, none written)",
       [](h5::File& f) { replace(f, "pdf/r", declared({850'000'000}, H5T_IEEE_F64LE, true)); },
       "declares 850000000 values (6800000000 bytes) but the file stores only 0 bytes"},
      {"6.8 GB of positions declared, contiguous, never written",
       [](h5::File& f) { replace(f, "atoms/positions", declared({283'333'334, 3}, H5T_IEEE_F64LE, false)); },
       "but the file stores only 0 bytes"},
      {"pdf curves of another length than r",
       [](h5::File& f) { replace(f, "pdf/gr_neutron", floats({1, 2, 3}, {3})); },
       "'/pdf/gr_neutron' has the shape (3) where (2) is expected"},
      {"pdf partial S(Q) with other pair columns than g(r)",
       [](h5::File& f) { replace(f, "pdf/partial_sq", floats(std::vector<double>(6, 1.0), {3, 2})); },
       "pair columns"},
      {"pdf with pair columns the structure does not have",
       [](h5::File& f) {
         // Both tables drop to one column so that they agree with each other, with two rows for r
         // and three for q. What remains wrong is the count against the structure: two elements
         // give 2 x 3 / 2 = 3 pairs.
         replace(f, "pdf/partial_gr", floats(std::vector<double>(2, 1.0), {2, 1}));
         replace(f, "pdf/partial_sq", floats(std::vector<double>(3, 1.0), {3, 1}));
       },
       "1 pair columns but the structure has 3 element pairs"},
      {"ring atom beyond the atoms",
       [](h5::File& f) { replace(f, "rings_guttman/indexes", integers({0, 1, 10, -1}, {1, 4})); },
       "holds the atom index 10, outside the 10 atoms"},
      {"negative ring index other than -1 padding",
       [](h5::File& f) { replace(f, "rings_guttman/indexes", integers({0, 1, -2, 3}, {1, 4})); },
       "holds the atom index -2"},
      {"ring continuing after its padding",
       [](h5::File& f) { replace(f, "rings_guttman/indexes", integers({0, 1, 2, -1, 4}, {1, 5})); },
       "continues after its -1 padding"},
      {"ring of two atoms", [](h5::File& f) { replace(f, "rings_king/indexes", integers({0, 1, -1}, {1, 3})); },
       "fewer than three atoms"},
      {"ring table of rank one", [](h5::File& f) { replace(f, "rings_king/indexes", integers({0, 1, 2}, {3})); },
       "has the shape (3) where (any, any) is expected"},
      {"ring indices stored as floats",
       [](h5::File& f) { replace(f, "rings_guttman/indexes", floats({0, 1, 2}, {1, 3})); },
       "holds floats where integers are expected"},
      {"rings stored without atoms", [](h5::File& f) { f.root().remove("atoms"); }, "without the atoms"},
      {"positions of rank one", [](h5::File& f) { replace(f, "atoms/positions", floats(std::vector<double>(30), {30})); },
       "'/atoms/positions' has the shape (30) where (any, 3) is expected"},
      {"a position that is not a number",
       [](h5::File& f) {
         // The shape stays right, 10 atoms by 3 coordinates, so only the check of the values can
         // refuse it. Entry 4 is the second coordinate of the second atom, as 4 = 1 x 3 + 1.
         std::vector<double> p(30, 0.0);
         p[4] = std::nan("");
         replace(f, "atoms/positions", floats(p, {10, 3}));
       },
       "not a finite number"},
      {"radii for fewer atoms", [](h5::File& f) { replace(f, "atoms/radii", floats({2.8, 2.8}, {2})); },
       "'/atoms/radii' has the shape (2) where (10) is expected"},
      {"element symbols stored as numbers",
       [](h5::File& f) { replace(f, "atoms/elements", floats(std::vector<double>(10), {10})); },
       "holds floats where texts are expected"},
      {"a cell string that does not parse", [](h5::File& f) { replace(f, "atoms/volume", texts({"CUB ten"}, {1})); },
       "the cell string 'CUB ten' in '/atoms/volume' does not parse"},
      {"a bond length that is no number",
       [](h5::File& f) { replace(f, "atoms/bond_lengths", texts({"O", "Si", "long"}, {1, 3})); },
       "is not a length: long"},
      {"a critical domain that does not exist",
       [](h5::File& f) { replace(f, "critical_domains", integers({2}, {1})); },
       "a domain index in '/critical_domains' is 2, outside 0 ... 1"},
      {"a cavity made of a domain that does not exist",
       [](h5::File& f) {
         replace(f, "surface_cavities/multicavities0", [](h5::Group& g, const std::string& n) {
           // Cavity members are 32-bit, so the 64-bit helper is not used. Domain 0 is valid and 7
           // is not, which shows that members after the first are checked too.
           const std::vector<std::int32_t> members{0, 7};
           g.write(n, std::span<const std::int32_t>(members), {2});
         });
       },
       "a domain of cavity 0 in '/surface_cavities' is 7, outside 0 ... 1"},
      {"domain volumes for another number of domains",
       [](h5::File& f) { replace(f, "domains/volumes", floats({1.0}, {1})); },
       "'/domains/volumes' has the shape (1) where (2) is expected"},
      {"a negative domain count",
       [](h5::File& f) {
         // The count is an attribute of the group, not a dataset, so replace() cannot reach it.
         auto g = f.root().open_group("domains");
         g.set_attribute("number", std::int64_t{-5});
       },
       "the attribute 'number' of '/domains' is -5"},
      {"a triangle mesh of the wrong shape",
       [](h5::File& f) { replace(f, "domains/triangles0", floats(std::vector<double>(9), {3, 3})); },
       "'/domains/triangles0' has the shape (3, 3) where (2, any, 3, 3) is expected"},
      {"cutoff radius text that is no number",
       [](h5::File& f) { replace(f, "cavity_setting/cutoff_radii", texts({"Si", "wide"}, {1, 2})); },
       "is not a number: wide"},
      {"a resolution of zero",
       [](h5::File& f) {
         // The resolution is a scalar, while integers() writes an array with extents, so the case
         // brings its own writer. Zero has the right type and shape and fails on its value alone.
         replace(f, "cavity_setting/resolution", [](h5::Group& g, const std::string& n) { g.write_scalar(n, std::int64_t{0}); });
       },
       "the resolution in '/cavity_setting/resolution' is 0"},
      {"coordination counts of another shape",
       [](h5::File& f) { replace(f, "coordination_number/list_counts", floats(std::vector<double>(4), {2, 2})); },
       "'/coordination_number/list_counts' has the shape (2, 2) where (2, 3) is expected"},
      {"coordination of an element the structure lacks",
       [](h5::File& f) { replace(f, "coordination_number/elements", texts({"O", "Ge"}, {2})); },
       "names the element 'Ge'"},
      {"bond-angle bins that do not match nth",
       [](h5::File& f) { replace(f, "bond_angle/cth", floats({0, 180}, {2})); },
       "'/bond_angle/cth' has the shape (2) where (3) is expected"},
      {"a bin count the file cannot hold",
       [](h5::File& f) {
         // 2^40 is about 1.1 trillion bins, a valid 64-bit integer. The stored count has to be
         // refused by its value before anything is sized from it.
         replace(f, "bond_angle/nth", [](h5::Group& g, const std::string& n) { g.write_scalar(n, std::int64_t{1} << 40); });
       },
       "the bin count in '/bond_angle/nth'"},
      {"a tetrahedron centre beyond the atoms",
       [](h5::File& f) { replace(f, "tetrahedra/list_idx_center", integers({0, 12, 2, -1}, {2, 2})); },
       "a centre atom in '/tetrahedra/list_idx_center' is 12, outside 0 ... 9"},
      {"tetrahedron q values of another shape",
       [](h5::File& f) { replace(f, "tetrahedra/list_q", floats({0.5, 0.5}, {1, 2})); },
       "'/tetrahedra/list_q' has the shape (1, 2) where (2, 2) is expected"},
      {"network values for another number of atoms",
       [](h5::File& f) {
         add_example<StoredNetwork>(f);
         // Both per-atom datasets shrink to three entries, so they still agree with each other and
         // the mismatch left is with the ten atoms.
         replace(f, "network/q", integers({0, 1, -1}, {3}));
         replace(f, "network/anion_formers", integers({-1, -1, 2}, {3}));
       },
       "'/network/q' has 3 entries but the structure has 10 atoms"},
      {"more bridging anions than anions",
       [](h5::File& f) {
         add_example<StoredNetwork>(f);
         replace(f, "network/bridging_around", integers({3}, {1}));
       },
       "a bridging count in '/network/bridging_around' is 3"},
      {"a linked former beyond the formers",
       [](h5::File& f) {
         add_example<StoredNetwork>(f);
         // The row keeps its five entries and passes the shape check. With a single former the
         // only valid index is 0, so the 1 in second place is out of range.
         replace(f, "network/linkage", integers({0, 1, 3, 0, 0}, {1, 5}));
       },
       "a former index in '/network/linkage' is 1"},
      {"linkage rows of four counts",
       [](h5::File& f) {
         add_example<StoredNetwork>(f);
         // Here both former indices are 0 and valid, which leaves the row's width of four as the
         // reason for the refusal.
         replace(f, "network/linkage", integers({0, 0, 3, 0}, {1, 4}));
       },
       "'/network/linkage' has the shape (1, 4) where (any, 5) is expected"},
      {"a network former the structure lacks",
       [](h5::File& f) {
         add_example<StoredNetwork>(f);
         replace(f, "network/formers", texts({"Ge"}, {1}));
       },
       "'/network/formers' names the element 'Ge'"},
      {"a negative Voronoi volume",
       [](h5::File& f) {
         add_example<StoredVoronoi>(f);
         // Ten values match the ten atoms, and the bad one comes last, so the check has to go
         // through the whole array to find it.
         replace(f, "voronoi/volumes", floats({1, 2, 3, 4, 5, 6, 7, 8, 9, -1}, {10}));
       },
       "'/voronoi/volumes' holds the volume -1"},
      {"Voronoi radii for another number of atoms",
       [](h5::File& f) {
         add_example<StoredVoronoi>(f);
         // The volumes keep their ten entries, so the radii disagree within the group itself. The
         // next case cuts both to two, which makes the group consistent and leaves only the
         // comparison with the structure to refuse it.
         replace(f, "voronoi/radii", floats({1, 1}, {2}));
       },
       "'/voronoi/radii' has the shape (2) where (10) is expected"},
      {"Voronoi volumes for another number of atoms",
       [](h5::File& f) {
         add_example<StoredVoronoi>(f);
         replace(f, "voronoi/volumes", floats({1, 2}, {2}));
         replace(f, "voronoi/radii", floats({1, 1}, {2}));
       },
       "'/voronoi/volumes' has 2 entries but the structure has 10 atoms"},
      {"a pore percolation flag of 2",
       [](h5::File& f) {
         add_example<StoredPores>(f);
         // The flags on either side, 1 and 0, are valid, and three entries fit the three pores, so
         // the value 2 is the only fault.
         replace(f, "pores/percolates", integers({1, 2, 0}, {3}));
       },
       "a percolation flag in '/pores/percolates' is 2"},
      {"a pore-size distribution with a bin short",
       [](h5::File& f) {
         add_example<StoredPores>(f);
         replace(f, "pores/psd_volumes", floats({1, 2}, {2}));
       },
       "'/pores/psd_volumes' has the shape (2) where (3) is expected"},
      {"pore radii for another number of atoms",
       [](h5::File& f) {
         add_example<StoredPores>(f);
         replace(f, "pores/radii", floats({1, 1}, {2}));
       },
       "'/pores/radii' has 2 entries but the structure has 10 atoms"},
  };
}

TEST(StoredResults, ASoundFileIsReadWhole) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  test::write_full_results_file(path, test::ten_atoms());
  const StoredResults stored = read_stored_results(path);
  // A fatal check, because the lines below dereference the atoms; the analysis results are tested
  // in the same way before the last comparison.
  ASSERT_TRUE(stored.file->atoms);
  EXPECT_EQ(stored.file->atoms->number, 10);
  EXPECT_EQ(stored.file->rings_guttman->size(), 2u);
  EXPECT_EQ(stored.file->surface_cavities->multicavities, (std::vector<std::vector<std::int32_t>>{{0, 1}}));
  ASSERT_TRUE(stored.analysis<StoredPdf>() && stored.analysis<StoredCoordinationNumber>() && stored.analysis<StoredBondAngle>() &&
              stored.analysis<StoredTetrahedra>());
  // The file holds a rectangular table of two by two, padded with -1. Reading drops the padding,
  // so the row {2, -1} comes back as {2}.
  EXPECT_EQ(stored.analysis<StoredTetrahedra>()->list_idx_center, (std::vector<std::vector<std::int64_t>>{{0, 9}, {2}}));
}

TEST(StoredResults, EveryDamagedMemberIsRefusedWithItsCause) {
  TempDir dir;
  const auto sound = dir / "sound.hdf5";
  test::write_full_results_file(sound, test::ten_atoms());
  for (const auto& c : hostile_cases()) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "hostile.hdf5";
    // Every case reuses one path, so the copy must overwrite the file damaged by the case before;
    // without that option copy_file reports an error when the target exists.
    std::filesystem::copy_file(sound, path, std::filesystem::copy_options::overwrite_existing);
    {
      // The inner scope ends the writing handle before the size is measured and the file is read
      // again, so both see the finished damage.
      auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
      c.damage(file);
      file.close();
    }
    // The "declared" cases keep the file small: the refusal is the size check's.
    EXPECT_LT(std::filesystem::file_size(path), 64u * 1024u);
    // A try block rather than EXPECT_THROW, since the message and the cause are inspected too. An
    // exception of another type is not caught here and fails the test.
    try {
      (void)read_stored_results(path);
      // Reached only when the read did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "the file was read";
    } catch (const FileError& e) {
      EXPECT_EQ(e.message(), "Cannot read results.");
      // The cause is optional and is dereferenced next, so its absence ends the whole test,
      // including the cases still to come.
      ASSERT_TRUE(e.cause());
      EXPECT_NE(e.cause()->find(c.cause), std::string::npos) << *e.cause();
    }
  }
}

TEST(StoredResults, AnalysisGroupsAreCheckedAgainstTheStructureWhenLoadedAlone) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  const auto atoms = test::ten_atoms();
  test::write_full_results_file(path, atoms);
  {
    auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
    // Index 12 is a plausible atom number on its own; it is wrong only for a structure of ten
    // atoms, whose indices run from 0 to 9.
    replace(file, "tetrahedra/list_idx_center", integers({0, 12, 2, -1}, {2, 2}));
  }
  EXPECT_TRUE(load_tetrahedra(path));  // no structure to compare with
  // The same file is refused once the atoms are passed, so it is the comparison that makes the
  // difference, not the group's own contents.
  EXPECT_THROW(load_tetrahedra(path, atoms.get()), FileError);
}

// Written by write_results_fixture of version 0.7.1 (tests/tools): every
// stored group, read back as the values that tool stores.
TEST(StoredResults, AFileOfVersion071ReadsAsItWasWritten) {
  const auto stored = read_stored_results(test::test_data("glass_written_by_0.7.1.hdf5"));
  const ResultsFile& file = *stored.file;
  EXPECT_EQ(file.version, "0.7.1");
  ASSERT_TRUE(file.atoms);
  EXPECT_EQ(file.atoms->elements, (std::vector<std::string>{"Si", "O", "O", "Na"}));
  // Rings of six and four atoms come back at their own lengths. An atom may occur twice in a ring,
  // as 0 and 1 do in the first.
  EXPECT_EQ(file.rings_guttman, (std::vector<RingIndices>{{0, 1, 2, 3, 0, 1}, {0, 1, 2, 3}}));
  // An analysis that found no rings differs from one that was not stored: the King rings are
  // present and empty, the primitive ones are absent.
  EXPECT_EQ(file.rings_king, std::vector<RingIndices>{});
  EXPECT_FALSE(file.rings_primitive);
  ASSERT_TRUE(file.domains && file.surface_cavities && file.cavity_setting);
  EXPECT_EQ(file.domains->volumes, (std::vector<double>{1.5, 2.5}));
  EXPECT_EQ(file.domains->critical_domains, std::vector<std::int64_t>{1});
  EXPECT_EQ(file.domains->mesh(0).triangle_count(), 2u);
  EXPECT_EQ(file.surface_cavities->multicavities, (std::vector<std::vector<std::int32_t>>{{0, 1}}));
  EXPECT_FALSE(file.center_cavities);
  EXPECT_EQ(file.cavity_setting->resolution, 64);
  EXPECT_EQ(file.cavity_setting->cutoff_radii,
            CutoffRadiiSetting(std::map<std::string, double>{{"Na", 2.2}, {"O", 1.5}, {"Si", 2.0}}));

  // The partial tables are given as rows, columns and values: 2 x 6 = 12 for the two r values and
  // 3 x 6 = 18 for the three q values. Three elements, Na, O and Si, give 3 x 4 / 2 = 6 pair
  // columns.
  const PdfGroup pdf{0.05, 0.1, 0.3, 0.5, {0.025, 0.075}, {0.3, 0.4, 0.5}, {2, 6, std::vector<double>(12, 1.0)},
                     {1, 2}, {3, 4}, {5, 6}, {7, 8}, {3, 6, std::vector<double>(18, 2.0)}, {1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(stored.analysis<StoredPdf>(), pdf);
  EXPECT_EQ(stored.analysis<StoredCoordinationNumber>(),
            (CoordinationNumberGroup{{"Na", "O", "Si"}, {0, 1, 2}, {3, 3, {1, 0, 0, 0, 2, 0, 0, 0, 1}}}));
  // Two bins need three angles, 0, 90 and 180, so the angle list and each row of counts are one
  // longer than the bin count.
  EXPECT_EQ(stored.analysis<StoredBondAngle>(), (BondAngleGroup{2, {0, 90, 180}, {1, 3, {0, 1, 0}}, {"O-Si-O"}}));
  // A distance written without its text is stored as its shortest decimal form.
  EXPECT_EQ(stored.analysis<StoredTetrahedra>(),
            (TetrahedraGroup{{{0, 3}, {2}}, {{0.9, 0.5}, {0.25}}, {{"Si", "O", "2.0", 2.0}, {"Na", "O", "3.0", 3.0}}}));
}

}  // namespace
}  // namespace vitrel::core
