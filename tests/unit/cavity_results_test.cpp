/*
 * Round-trips the domain and cavity results through HDF5 and checks their text exports. The tests
 * fill a result by hand, write it to a group in a temporary directory, reopen the file and compare
 * the object built from the group with the one written. two_domains supplies the shared domain
 * fixture. The text exports are compared as whole file contents, so number formatting and line
 * order are part of what is fixed here. The last test also damages stored attributes one at a time
 * and expects reading to name the bad one.
 */
#include "core/cavity_results.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::test::read_file;
using vitrel::test::TempDir;

namespace {

// The optional fields asphericities, mass_centers and continuous_centers stay unset. The round
// trip expects to read them back as absent, and the export test needs the missing continuous
// centres to make totxt throw.
Domains two_domains() {
  Domains d;
  d.timestamp = {2024, 1, 2, 3, 4, 5, 0};
  d.number = 2;
  d.volumes = {10.0, 15.0};
  d.surface_areas = {20.0, 45.0};
  TriangleMesh one;
  // 18 values are 2 x 1 x 3 x 3, so this mesh holds one triangle and its dataset must have the
  // dims {2, 1, 3, 3}. The second mesh is empty and covers the zero-length axis in {2, 0, 3, 3}.
  one.values.assign(18, 0.5);
  d.triangles = {one, TriangleMesh{}};
  d.centers = {{{1, 2, 3}}, {{4, 5, 6}}};
  d.critical_domains = {1};
  d.cyclic_area_indices = {1};
  return d;
}

}  // namespace

TEST(CavityResults, DomainsRoundTripThroughHdf5WithAbsentGyrationAsNaN) {
  TempDir dir;
  const auto path = dir / "r.hdf5";
  auto written = two_domains();
  {
    // The inner scope ends the writing handles before the same path is opened again for reading.
    auto file = h5::File::create(path);
    auto group = file.root().create_group("domains");
    written.tohdf(group);
  }
  auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  auto group = file.root().open_group("domains");
  EXPECT_EQ(group.string_attribute("timestamp"), "2024-01-02 03:04:05");
  EXPECT_EQ(group.integer_attribute("number"), 2);
  EXPECT_EQ(group.dims("triangles0"), (h5::Dims{2, 1, 3, 3}));
  EXPECT_EQ(group.dims("triangles1"), (h5::Dims{2, 0, 3, 3}));
  // Unset gyration fields still leave datasets in the group. The constructor has to turn these
  // placeholders back into empty optionals, which the EXPECT_FALSE lines below check.
  EXPECT_TRUE(group.read_f64("asphericities").is_scalar());
  EXPECT_TRUE(std::isnan(group.read_f64("mass_centers").data.at(0)));

  Domains read(group);
  EXPECT_EQ(read.number, 2);
  EXPECT_EQ(read.volumes, written.volumes);
  EXPECT_EQ(read.surface_areas, written.surface_areas);
  ASSERT_EQ(read.triangles.size(), 2u);
  EXPECT_EQ(read.triangles[0].values, written.triangles[0].values);
  EXPECT_EQ(read.centers, written.centers);
  EXPECT_EQ(read.cyclic_area_indices, written.cyclic_area_indices);
  EXPECT_FALSE(read.asphericities);
  EXPECT_FALSE(read.mass_centers);
  EXPECT_FALSE(read.continuous_centers);
  EXPECT_EQ(read.timestamp, written.timestamp);
}

TEST(CavityResults, CavitiesKeepTheirMemberDomainsAndGyration) {
  TempDir dir;
  Cavities c;
  c.number = 2;
  c.volumes = {4.0, 8.0};
  c.surface_areas = {2.0, 2.0};
  c.triangles = {TriangleMesh{}, TriangleMesh{}};
  // Member domains are zero-based here and one-based in the text export.
  c.multicavities = {{0, 2}, {1}};
  c.asphericities = std::vector<double>{0.25, 0.5};
  Positions centres(2, 3);
  centres << 1, 2, 3, 4.5, 5, 6;
  c.mass_centers = centres;
  {
    auto file = h5::File::create(dir / "r.hdf5");
    auto group = file.root().create_group("surface_cavities");
    c.tohdf(group);
  }
  auto file = h5::File::open(dir / "r.hdf5", h5::File::Mode::ReadOnly);
  auto group = file.root().open_group("surface_cavities");
  EXPECT_EQ(group.kind("multicavities0"), h5::ElementKind::Integer);
  EXPECT_EQ(group.dims("cyclic_area_indices"), h5::Dims{0});  // absent: empty f64
  EXPECT_EQ(group.kind("cyclic_area_indices"), h5::ElementKind::Float);
  Cavities read(group);
  EXPECT_EQ(read.multicavities, c.multicavities);
  ASSERT_TRUE(read.asphericities);
  EXPECT_EQ(*read.asphericities, *c.asphericities);
  ASSERT_TRUE(read.mass_centers);
  // Rows are cavities and columns are axes, so (1, 0) is the x of the second cavity.
  EXPECT_EQ((*read.mass_centers)(1, 0), 4.5);

  // The returned names come in a fixed order, and the comparison below fails if two of them are
  // swapped.
  const auto names = read.totxt((dir / "cav_{property}.txt").string());
  const std::vector<std::string> expected_names = {
      (dir / "cav_domain_indices.txt").string(),  (dir / "cav_surface_areas.txt").string(),
      (dir / "cav_volumes.txt").string(),         (dir / "cav_surface_area_to_volume_ratios.txt").string(),
      (dir / "cav_centers_of_mass.txt").string(), (dir / "cav_asphericities.txt").string()};
  EXPECT_EQ(names, expected_names);
  // The first number on a line is the one-based cavity, the rest its one-based domains: cavity 0
  // with {0, 2} gives "1 1 3".
  EXPECT_EQ(read_file(dir / "cav_domain_indices.txt"), "1 1 3\n2 2\n");
  // Area over volume: 2.0 / 4.0 = 0.5 and 2.0 / 8.0 = 0.25.
  EXPECT_EQ(read_file(dir / "cav_surface_area_to_volume_ratios.txt"), "1 0.5\n2 0.25\n");
  EXPECT_EQ(read_file(dir / "cav_centers_of_mass.txt"), "1 [1.0 2.0 3.0]\n2 [4.5 5.0 6.0]\n");
}

TEST(CavityResults, DomainExportNeedsContinuousCentres) {
  TempDir dir;
  auto d = two_domains();
  const auto pattern = (dir / "dom_{property}.txt").string();
  try {
    d.totxt(pattern);
    // FAIL returns from the test rather than throwing ValueError, so the handler below sees just
    // the exception of the export.
    FAIL() << "expected the export to fail";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(),
                 "No discretization present -> can only access discrete domain centers, no conversion to "
                 "continuous space possible.");
  }
  EXPECT_EQ(read_file(dir / "dom_volumes.txt"), "1 10.0\n2 15.0\n");  // the first three files are written

  Positions centres(2, 3);
  // The values cover three number forms: a whole number gains ".0", a negative one keeps its sign,
  // and 1e-05 stays in exponent form.
  centres << 0.5, 1, 1.5, -2, 0, 1e-05;
  d.continuous_centers = centres;
  d.totxt(pattern);
  EXPECT_EQ(read_file(dir / "dom_centers.txt"), "1 0.5 1.0 1.5\n2 -2.0 0.0 1e-05\n");
}

TEST(CavityResults, WriteDatasetRespectsOverwrite) {
  TempDir dir;
  auto file = h5::File::create(dir / "r.hdf5");
  auto& root = file.root();
  // Builds a callback that carries its value, so each call below tries to store a different number
  // and the stored one shows which callback took effect.
  auto write = [](double v) { return [v](h5::Group& g, const std::string& n) { g.write_scalar(n, v); }; };
  EXPECT_TRUE(writedataset(root, "x", true, write(1.0)));
  // With overwrite off and "x" present, the result is false and the 1.0 from before must survive.
  EXPECT_FALSE(writedataset(root, "x", false, write(2.0)));
  EXPECT_EQ(root.read_f64("x").data.at(0), 1.0);
  EXPECT_TRUE(writedataset(root, "x", true, write(3.0)));
  EXPECT_EQ(root.read_f64("x").data.at(0), 3.0);
}

// The sphere record: written only when known, read back exactly (radii with
// every digit), absent as grid mode, and a damaged value refused by name.
TEST(CavityResults, SphereRecordRoundTripsAndDamageIsNamed) {
  TempDir dir;
  const auto path = dir / "s.hdf5";
  auto exact = two_domains();
  // 0.1 + 0.2 is 0.30000000000000004 as a double, so a radius written with fewer than 17
  // significant digits would read back as a different value.
  exact.sphere_grid = {Spheres::exact, 50.0 / 124, {{"O", 1.6}, {"Si", 0.1 + 0.2}}};
  {
    auto file = h5::File::create(path);
    auto with = file.root().create_group("with");
    exact.tohdf(with);
    auto without = file.root().create_group("without");
    two_domains().tohdf(without);
    EXPECT_FALSE(without.has_attribute("spheres") || without.has_attribute("step_length") ||
                 without.has_attribute("grid_radii"));
  }
  {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    const Domains with(file.root().open_group("with"));
    EXPECT_EQ(with.sphere_grid.spheres, std::optional<Spheres>(Spheres::exact));
    EXPECT_EQ(with.sphere_grid.step_length, std::optional<double>(50.0 / 124));
    EXPECT_EQ(with.sphere_grid.radii, exact.sphere_grid.radii);
    const Domains without(file.root().open_group("without"));
    EXPECT_FALSE(without.sphere_grid.spheres);
    // mode() falls back to grid while the optional itself stays empty, so a caller can still tell
    // an absent record from a stored one.
    EXPECT_EQ(without.sphere_grid.mode(), Spheres::grid);
    EXPECT_FALSE(without.sphere_grid.step_length);
    EXPECT_TRUE(without.sphere_grid.radii.empty());
  }
  struct Damage {
    std::string attribute, text;
    double number;  // used when text is empty
    std::string message;
  };
  // Each row damages one attribute. The first grid_radii row has well-formed entries but lists Si
  // before O, and it must be refused too.
  for (const Damage& d : {Damage{"spheres", "Exact", 0, "neither 'grid' nor 'exact'"},
                          Damage{"step_length", "", -0.5, "'step_length' of '/with' is not a length"},
                          Damage{"step_length", "", std::nan(""), "not a length"},
                          Damage{"grid_radii", "Si=2.8,O=1.6", 0, "'grid_radii' of '/with' is not a list of radii"},
                          Damage{"grid_radii", "Si=", 0, "not a list of radii"},
                          Damage{"grid_radii", "=2.8", 0, "not a list of radii"},
                          Damage{"grid_radii", "Si=-1", 0, "not a list of radii"},
                          Damage{"grid_radii", "Si=inf", 0, "not a list of radii"}}) {
    SCOPED_TRACE(d.attribute + " " + d.text);
    {
      auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
      auto group = file.root().open_group("with");
      // Writing the intact record again undoes the damage of the previous row, so each pass has a
      // single bad attribute.
      exact.tohdf(group);
      if (d.text.empty())
        group.set_attribute(d.attribute, d.number);
      else
        group.set_attribute(d.attribute, d.text);
    }
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    try {
      const Domains read(file.root().open_group("with"));
      // ADD_FAILURE does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << "read";
    } catch (const h5::Error& e) {
      EXPECT_NE(std::string(e.what()).find(d.message), std::string::npos) << e.what();
    }
  }
}
