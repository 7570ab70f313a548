/*
 * Writes results files into temporary folders and checks what comes back, both through ResultsFile
 * and the load functions and by looking at the raw HDF5 datasets underneath. small_silica supplies
 * the structure, and tests change a record, close or write the file, then reopen it. Raw reads pin
 * the stored layout, such as padding values and text columns, while the typed reads pin what
 * callers receive. Failure tests compare the file byte for byte before and after a refused write.
 * The mesh tests rely on records that keep reading from the file they came from, so the order of
 * reading, rewriting and removing matters there.
 */
#include "core/results_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/analysis_groups.hpp"
#include "core/errors.hpp"
#include "results_fixture.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::test::small_pdf;
using vitrel::test::TempDir;
using vitrel::test::write_file;

namespace {

// One Si with two O neighbours and seven more O atoms: ten indices for rings.
std::shared_ptr<Atoms> small_silica() {
  // Si sits at the origin with O at 1.6 on either side, within the 1.77 that the tests see as the
  // default Si-O length. The loop places the other seven at y = -3 to 3 and z = 3, inside a cube
  // of edge 10 centred on the origin.
  Positions p(10, 3);
  p.row(0) << 0, 0, 0;
  p.row(1) << 1.6, 0, 0;
  p.row(2) << -1.6, 0, 0;
  for (int k = 3; k < 10; ++k) p.row(k) << 0, k - 6.0, 3;
  std::vector<std::string> elements(10, "O");
  elements[0] = "Si";
  auto atoms = std::make_shared<Atoms>(p, RadiiInput(2.8), elements, std::string_view("CUB 10.0"));
  // The origin is set by hand so that the round trip has a value of its own to bring back.
  atoms->volume->origin = Vec3(-5, -5, -5);
  // The key is a full path, but the reader hands back just its last part, glass.xyz.
  atoms->original_file_data.emplace("/data/glass.xyz", std::string("3\nCUB 10.0\nSi 0 0 0\n..."));
  return atoms;
}

}  // namespace

// A pair switched off in the bond table is stored as -1 and read back; any
// other negative length is refused, by the writer and by the reader.
TEST(ResultsFile, SwitchedOffBondPairRoundTripsOtherNegativeLengthsAreRefused) {
  TempDir dir;
  // -1.0 is the one negative length with a meaning, so it takes the accepting branch; -2.5 must
  // fail on both the writing and the reading side.
  for (const double length : {-1.0, -2.5}) {
    const auto path = dir / "glass.hdf5";
    if (length == -1.0) {
      ResultsFile out(path, ResultsFile::Mode::Write, small_silica());
      out.atoms->set_bond_lengths(BondLengthMap{{{"Si", "Si"}, length}});
      out.close();
    } else {
      ResultsFile out(path, ResultsFile::Mode::Write, small_silica());
      out.atoms->set_bond_lengths(BondLengthMap{{{"Si", "Si"}, length}});
      // The length is accepted by set_bond_lengths and refused when the file is closed, so the
      // check under test belongs to the writing step.
      EXPECT_THROW(out.close(), ValueError);
      // Written by hand, as a damaged or foreign file would hold it.
      auto file = h5::File::create(path);
      // write_structure_part puts the length in the file without the check that close() makes.
      // Without this detour there would be no bad file for the reader to refuse.
      write_structure_part(file.root(), *out.atoms);
    }
    if (length == -1.0) {
      ResultsFile in(path, ResultsFile::Mode::Read);
      EXPECT_EQ(in.atoms->bond_lengths->at_either("Si", "Si"), -1.0);
      // Setting one pair leaves the others at their defaults: Si-O keeps 1.77 although the map
      // named Si-Si alone.
      EXPECT_EQ(in.atoms->bond_lengths->at_either("Si", "O"), 1.77);
    } else {
      EXPECT_THROW(ResultsFile(path, ResultsFile::Mode::Read), FileError);
    }
  }
}

TEST(ResultsFile, StructureRingsAndCavitiesRoundTrip) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  {
    ResultsFile out(path, ResultsFile::Mode::Write, small_silica());
    out.atoms->set_bond_lengths(BondLengthMap{{{"Si", "O"}, 2.0}});
    // Rings of unequal length, six and four atoms, force the shorter row to be padded in the
    // stored table.
    out.rings_guttman = std::vector<RingIndices>{{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9}};
    // An empty list means the search ran and found no rings. It must stay distinct from
    // rings_primitive, which is left unset and must come back unset.
    out.rings_king = std::vector<RingIndices>{};
    Domains d;
    d.number = 1;
    d.volumes = {10};
    d.surface_areas = {20};
    d.triangles = {TriangleMesh{}};
    d.centers = {{{1, 2, 3}}};
    d.critical_domains = {0};
    out.domains = d;
    // Domains need their setting beside them, since a reader refuses a file that has the one
    // without the other.
    out.cavity_setting = CavitySetting{64, std::map<std::string, double>{{"Si", 2.0}}};
    out.close();
  }
  {
    // The file is opened below ResultsFile here to pin the layout on disk, which a round trip
    // alone would not notice changing.
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    const auto& root = file.root();
    EXPECT_EQ(root.open_group("rings_guttman").dims("indexes"), (h5::Dims{2, 6}));
    // Two rows of six make twelve values; the second ring fills positions 6 to 9, so 10 and 11
    // hold the padding -1.
    EXPECT_EQ(root.open_group("rings_guttman").read_i64("indexes").data[11], -1);
    EXPECT_EQ(root.open_group("rings_king").dims("indexes"), h5::Dims{0});
    // A map of radii is stored as text rows of element and number, flattened here to two strings.
    const std::vector<std::string> radii_rows{"Si", "2.0"};
    EXPECT_EQ(root.open_group("cavity_setting").read_strings("cutoff_radii").data, radii_rows);
    // The rows are element, element, length, in sorted order. The pair given as Si, O is stored as
    // O, Si with the new 2.0, while O-O and Si-Si keep their defaults.
    EXPECT_EQ(root.open_group("atoms").read_strings("bond_lengths").data,
              (std::vector<std::string>{"O", "O", "1.32", "O", "Si", "2.0", "Si", "Si", "2.22"}));
  }
  ResultsFile in(path, ResultsFile::Mode::Read);
  EXPECT_EQ(in.name, "vitrelkit");
  ASSERT_TRUE(in.atoms);
  EXPECT_EQ(in.atoms->number, 10);
  EXPECT_EQ(in.atoms->elements, small_silica()->elements);
  EXPECT_EQ(in.atoms->volume->to_string(), "CUB 10.000000");
  EXPECT_EQ(in.atoms->volume->origin, Vec3(-5, -5, -5));
  EXPECT_EQ(in.atoms->bond_lengths->at_either("Si", "O"), 2.0);
  ASSERT_TRUE(in.atoms->original_file_data);
  EXPECT_EQ(in.atoms->original_file_data->file_name, "glass.xyz");
  ASSERT_TRUE(in.rings_guttman);
  // The padding is gone again: the second ring returns with four atoms, not six.
  EXPECT_EQ(*in.rings_guttman, (std::vector<RingIndices>{{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9}}));
  ASSERT_TRUE(in.rings_king);
  EXPECT_TRUE(in.rings_king->empty());
  EXPECT_FALSE(in.rings_primitive);
  ASSERT_TRUE(in.domains && in.cavity_setting);
  EXPECT_EQ(in.domains->critical_domains, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(in.cavity_setting->resolution, 64);
  using RadiiMap = std::map<std::string, double>;
  EXPECT_EQ(std::get<RadiiMap>(in.cavity_setting->cutoff_radii).at("Si"), 2.0);
}

// Three shapes of the same setting share one dataset name, and the reader tells them apart by what
// is stored: an integer -1 for no radius, a float for one radius, text rows for a radius per
// element.
TEST(ResultsFile, CutoffRadiiEncodings) {
  TempDir dir;
  auto file = h5::File::create(dir / "r.hdf5");
  auto& root = file.root();
  write_cutoff_radii(root, "absent", std::monostate{});
  write_cutoff_radii(root, "one", 2.5);
  write_cutoff_radii(root, "map", std::map<std::string, double>{{"O", 1.5}, {"Si", 2.0}});
  EXPECT_EQ(root.read_i64("absent").data.at(0), -1);
  EXPECT_EQ(root.kind("one"), h5::ElementKind::Float);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(read_cutoff_radii(root, "absent")));
  EXPECT_EQ(std::get<double>(read_cutoff_radii(root, "one")), 2.5);
  using RadiiMap = std::map<std::string, double>;
  EXPECT_EQ(std::get<RadiiMap>(read_cutoff_radii(root, "map")).size(), 2u);
}

TEST(ResultsFile, ReplacingAGroupLeavesTheOthersAndRewritingDropsThem) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  // The same atoms go into each save, so the file is recognised as belonging to this structure and
  // its groups are kept.
  const auto atoms = small_silica();
  { ResultsFile(path, ResultsFile::Mode::Write, atoms).close(); }
  save_pdf(path, *atoms, small_pdf());
  CoordinationNumberGroup cn{{"O", "Si"}, {1, 2, 4}, {2, 3, {0, 2, 0, 0, 0, 1}}};
  save_coordination_number(path, *atoms, cn);
  auto pdf2 = small_pdf();
  // A changed dr marks the second record, so the check below can tell a replaced group from one
  // left as it was.
  pdf2.dr = 0.02;
  save_pdf(path, *atoms, pdf2);  // replaced again
  {
    ResultsFile in(path, ResultsFile::Mode::Read);
    EXPECT_EQ(in.atoms->number, 10);
  }
  ASSERT_TRUE(load_pdf(path));
  EXPECT_EQ(load_pdf(path)->dr, 0.02);
  EXPECT_EQ(load_pdf(path)->partial_gr.values, small_pdf().partial_gr.values);
  // The coordination numbers were saved between the two PDF saves, so finding them shows that the
  // second one did not drop its neighbour.
  ASSERT_TRUE(load_coordination_number(path));
  EXPECT_EQ(load_coordination_number(path)->coord_num, cn.coord_num);

  { ResultsFile(path, ResultsFile::Mode::Write, atoms).close(); }  // anew: tab groups are gone
  EXPECT_FALSE(load_pdf(path));
  EXPECT_FALSE(load_coordination_number(path));
}

TEST(ResultsFile, AnalysisGroupsRoundTripWithPadding) {
  TempDir dir;
  const auto path = dir / "g.hdf5";
  TetrahedraGroup t;
  // Rows of three and one give a table two by three; the short row is what needs padding.
  t.list_idx_center = {{3, 5, 9}, {4}};
  t.list_q = {{0.9, 0.8, 1.0}, {0.7}};
  t.list_cc_dist = {{"Si", "O", "2.00", 0}, {"O", "Si", "", 2.1}};
  const auto atoms = small_silica();
  // No results file exists at this path yet, so the save has to start one from the atoms it is
  // given.
  save_tetrahedra(path, *atoms, t);
  {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    auto g = file.root().open_group("tetrahedra");
    // The padding differs by dataset: -1 for atom indices and 10 for q values. The row {4} becomes
    // 4, -1, -1 and {0.7} becomes 0.7, 10, 10.
    EXPECT_EQ(g.read_i64("list_idx_center").data, (std::vector<std::int64_t>{3, 5, 9, 4, -1, -1}));
    EXPECT_EQ(g.read_f64("list_q").data, (std::vector<double>{0.9, 0.8, 1.0, 0.7, 10, 10}));
    const std::vector<std::string> cc{"Si", "O", "2.00", "O", "Si", "2.1"};
    EXPECT_EQ(g.read_strings("list_cc_dist").data, cc);
  }
  auto read = load_tetrahedra(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->list_idx_center, t.list_idx_center);
  EXPECT_EQ(read->list_q, t.list_q);
  // The distance is stored as text and parsed on reading: the record held the number 0 beside
  // "2.00", and 2.0 comes back.
  EXPECT_EQ(read->list_cc_dist[0].max_distance, 2.0);
  EXPECT_EQ(read->list_cc_dist[1].max_distance, 2.1);

  BondAngleGroup ba;
  ba.nth = 4;
  ba.cth = {0, 45, 90, 135, 180};
  // The table is flat, so values must hold rows times columns entries, here 1 x 5, one for each
  // angle in cth.
  ba.ncth.rows = 1;
  ba.ncth.columns = 5;
  ba.ncth.values = {0, 0.5, 0.5, 0, 0};
  ba.trios = {"Si-O-Si"};
  save_bond_angle(path, *atoms, ba);
  auto ba_read = load_bond_angle(path);
  ASSERT_TRUE(ba_read);
  EXPECT_EQ(ba_read->nth, 4);
  EXPECT_EQ(ba_read->trios, ba.trios);
  EXPECT_EQ(ba_read->ncth.values, ba.ncth.values);
  EXPECT_TRUE(load_tetrahedra(path));  // still there
}

TEST(Results, DescriptionGivesCavityPercentages) {
  Positions p(1, 3);
  p << 0, 0, 0;
  auto atoms = std::make_shared<Atoms>(p, RadiiInput(), std::vector<std::string>{"Si"}, std::string_view("CUB 10.0"));
  Cavities surface;
  // The percentage comes from the summed volumes over the cell: 10 + 15 = 25 out of 10 cubed =
  // 1000, which is 2.5%.
  surface.volumes = {10, 15};
  // Frames count from 0 in the record and from 1 in the text, so frame 0 is described as frame 1.
  Results r("/tmp/x.xyz", 0, 64, atoms, std::nullopt, surface);
  EXPECT_EQ(r.description(), "x.xyz, frame 1, resolution 64, 2.5% cavities (surface-based)");
  EXPECT_EQ(r.description(true, false), "x.xyz, frame 1, resolution 64");
}

TEST(ResultsFile, BrokenFilesGiveFileErrorAndLoseNothing) {
  TempDir dir;
  write_file(dir / "junk.hdf5", "not hdf5");
  try {
    ResultsFile in(dir / "junk.hdf5", ResultsFile::Mode::Read);
    FAIL();
  } catch (const FileError& e) {
    // The HDF5 failure reaches the caller as the program's own error with this general message.
    EXPECT_EQ(e.message(), "Cannot read results.");
  }
  EXPECT_THROW(load_pdf(dir / "junk.hdf5"), FileError);

  // A results file whose domains lack their setting is refused.
  {
    // The inner block closes the file before it is opened again for reading.
    auto file = h5::File::create(dir / "odd.hdf5");
    file.root().create_group("domains");
  }
  EXPECT_THROW(ResultsFile(dir / "odd.hdf5", ResultsFile::Mode::Read), FileError);
}

// What a writer accepts, its readers must accept too: a record they would
// refuse raises ValueError and leaves the current file as it was.
TEST(ResultsFile, RecordsItsReadersWouldRefuseAreNotWritten) {
  // One domain whose fields agree in count, so that the volume or the area passed in is the sole
  // thing to refuse.
  const auto domain_with = [](double volume, double area) {
    Domains d;
    d.number = 1;
    d.volumes = {volume};
    d.surface_areas = {area};
    d.triangles = {TriangleMesh{}};
    d.centers = {{{1, 2, 3}}};
    return d;
  };
  // spoil puts one bad record into an otherwise good file object, and told is text the error must
  // contain, so that a case cannot pass by failing for another reason.
  struct Case {
    const char* what;
    std::function<void(ResultsFile&)> spoil;
    const char* told;
  };
  // small_silica has ten atoms, so valid indices run from 0 to 9. With no structure there is no
  // valid index, and even atom 0 is refused. The not-a-number area needs its own case because
  // comparisons such as area < 0 are false for it.
  const std::vector<Case> cases = {
      {"atom index far outside", [](ResultsFile& f) { f.rings_guttman = std::vector<RingIndices>{{0, 1, 1000000000}}; },
       "Ring atom 1000000000"},
      {"negative index", [](ResultsFile& f) { f.rings_king = std::vector<RingIndices>{{0, -2, 3}}; }, "Ring atom -2"},
      {"two-atom ring", [](ResultsFile& f) { f.rings_primitive = std::vector<RingIndices>{{0, 1, 2}, {0, 1}}; },
       "ring of 2 atoms"},
      {"rings without a structure",
       [](ResultsFile& f) {
         f.atoms = nullptr;
         f.rings_guttman = std::vector<RingIndices>{{0, 1, 2}};
       },
       "Ring atom 0"},
      {"negative volume", [&](ResultsFile& f) { f.domains = domain_with(-1.0, 2.0); }, "volumes"},
      {"area not a number", [&](ResultsFile& f) { f.domains = domain_with(1.0, std::nan("")); }, "surface_areas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto path = dir / "glass.hdf5";
    create_results_file(path, *small_silica());
    // The bytes are taken from a good file already at the path, since the point is that a refused
    // write leaves them alone.
    const std::string before = vitrel::test::read_file(path);
    ResultsFile out(path, ResultsFile::Mode::Write, small_silica());
    // The setting is present in each case, so a domain case fails for its values and not for a
    // missing setting.
    out.cavity_setting = CavitySetting{64, {}};
    c.spoil(out);
    try {
      out.write();
      ADD_FAILURE() << "written";
    } catch (const ValueError& e) {
      EXPECT_THAT(e.what(), testing::HasSubstr(c.told));
    }
    EXPECT_EQ(vitrel::test::read_file(path), before);
    out.mode = ResultsFile::Mode::Read;  // nothing to write on destruction
  }
}

TEST(ResultsFile, AClosedFileIsNotWrittenAgain) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  ResultsFile out(path, ResultsFile::Mode::Write, small_silica());
  out.close();
  const std::string written = vitrel::test::read_file(path);
  // The ring is valid for ten atoms, so the ValueError below comes from the file being closed and
  // not from the record.
  out.rings_guttman = std::vector<RingIndices>{{0, 1, 2}};
  EXPECT_THROW(out.write(), ValueError);
  EXPECT_THROW(out.flush(), ValueError);
  out.close();  // a second close stays harmless
  EXPECT_EQ(vitrel::test::read_file(path), written);
}

namespace {

// `count` triangles whose every value differs from those of other meshes.
TriangleMesh numbered_mesh(std::size_t count, double start) {
  TriangleMesh mesh;
  // Each triangle takes 18 values in steps of 0.5, which doubles hold exactly, so meshes can be
  // compared with plain equality. Two triangles from 0 run to 17.5 and three from 1000 run to
  // 1026.5, so a mix-up of meshes would show.
  for (std::size_t v = 0; v < 18 * count; ++v) mesh.values.push_back(start + 0.5 * static_cast<double>(v));
  return mesh;
}

// Reads the dataset straight from the file, so the check does not lean on the deferred reading
// that is under test.
std::vector<double> stored_mesh(const std::filesystem::path& path, const std::string& dataset) {
  const auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  return file.root().read_f64(dataset).data;
}

}  // namespace

// Reopening reads no mesh; each is read when asked for and equals what was
// written, and a file written from such records (over the file they were read
// from, or elsewhere) holds every mesh unchanged.
TEST(ResultsFile, MeshesAreReadWhenAskedForAndWrittenAgainWhole) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  const std::vector<TriangleMesh> domain_meshes{numbered_mesh(2, 0), numbered_mesh(3, 1000)};
  const TriangleMesh cavity_mesh = numbered_mesh(1, -50);
  {
    ResultsFile out(path, ResultsFile::Mode::Write, small_silica());
    Domains d;
    d.number = 2;
    d.volumes = {10, 11};
    d.surface_areas = {20, 21};
    d.triangles = domain_meshes;
    d.centers = {{{1, 2, 3}}, {{4, 5, 6}}};
    out.domains = d;
    Cavities c;
    c.number = 1;
    c.volumes = {21};
    c.surface_areas = {41};
    c.triangles = {cavity_mesh};
    c.multicavities = {{0, 1}};
    out.surface_cavities = c;
    out.cavity_setting = CavitySetting{64, 2.5};
    out.close();
  }
  // The first round writes over the file the records still read from; the second copies that
  // rewritten file elsewhere.
  for (const auto& target : {path, dir / "copy.hdf5"}) {
    ResultsFile in(path, ResultsFile::Mode::Read);
    ASSERT_TRUE(in.domains && in.surface_cavities);
    ASSERT_TRUE(in.domains->stored_meshes);
    EXPECT_TRUE(in.domains->triangles.empty());
    EXPECT_EQ(in.domains->stored_meshes->read_count(), 0u);
    EXPECT_EQ(in.domains->mesh_count(), 2u);
    // The size is known without loading the mesh: read_count is 0 before this and just 1 after
    // mesh(1) below.
    EXPECT_EQ(in.domains->mesh_value_count(1), domain_meshes[1].values.size());
    EXPECT_EQ(in.domains->mesh(1).values, domain_meshes[1].values);
    EXPECT_EQ(in.domains->stored_meshes->read_count(), 1u);
    {
      ResultsFile out(target, ResultsFile::Mode::Write, in.atoms);
      // Mesh 0 has not been asked for yet, so the writer has to fetch it from the source file,
      // which in the first round is the very file being replaced.
      out.domains = in.domains;
      out.surface_cavities = in.surface_cavities;
      out.cavity_setting = in.cavity_setting;
      out.close();
    }
    EXPECT_EQ(stored_mesh(target, "domains/triangles0"), domain_meshes[0].values);
    EXPECT_EQ(stored_mesh(target, "domains/triangles1"), domain_meshes[1].values);
    EXPECT_EQ(stored_mesh(target, "surface_cavities/triangles0"), cavity_mesh.values);
    // The original record must still give its meshes after the file at its path has been replaced.
    EXPECT_EQ(in.surface_cavities->all_meshes().at(0).values, cavity_mesh.values);
  }

  // A mesh asked for after its file is gone: an error that names the file.
  ResultsFile in(path, ResultsFile::Mode::Read);
  std::filesystem::remove(path);
  try {
    // Opening succeeded while the file existed, so the failure appears at the first request for a
    // mesh. The message counts from one: mesh(0) is reported as mesh 1.
    in.domains->mesh(0);
    FAIL() << "a mesh was read from a removed file";
  } catch (const h5::Error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr(path.filename().string()));
    EXPECT_THAT(e.what(), testing::HasSubstr("mesh 1 of '/domains'"));
  }
}
