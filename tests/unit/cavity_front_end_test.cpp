/*
 * Runs the cavity calculation from end to end on a small random Si-O structure and checks what a
 * caller sees: results, messages, refused input, the on-disk cache, cancelling and saved files.
 * The tests change into a temporary directory first, because the cache is looked up relative to
 * the working directory. A calculation takes its parameters, may report to a progress object that
 * can ask it to stop, and replaces the results held by the cavity object only when it finishes.
 * Several tests therefore run one object repeatedly and compare the later state with the earlier
 * one.
 */
#include "computation/cavity/cavity.hpp"

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "cavity_test_support.hpp"
#include "core/errors.hpp"
#include "core/hdf5.hpp"
#include "core/results_file.hpp"
#include "test_support.hpp"
#include "util/number_text.hpp"

using namespace vitrel;
using vitrel::test::TempDir;

namespace {

// Every third atom from index 0 becomes Si, so 40 atoms give 14 Si and 26 O. The structure is then
// constructed again from the edited element list, with radius 1.0 for every atom; the
// refused-input test relies on that 1.0 to see that nothing was overwritten.
std::shared_ptr<core::Atoms> silica_like() {
  // A small Si-O structure with room between the atoms.
  auto atoms = test::random_atoms("CUB 9", 40, 1.0, 12);
  for (std::size_t i = 0; i < atoms->elements.size(); ++i) atoms->elements[i] = i % 3 == 0 ? "Si" : "O";
  return std::make_shared<core::Atoms>(atoms->positions, 1.0, atoms->elements, "CUB 9");
}

// Runs in a directory of its own; the discretization cache lies in "./cache".
class InDirectory {
 public:
  InDirectory() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  // The destructor body runs before the members are destroyed, so the process has left the
  // directory by the time dir_ goes away. The working directory belongs to the whole process, so
  // two of these must not be alive on different threads.
  ~InDirectory() { std::filesystem::current_path(old_); }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::filesystem::path old_;
};

// The messenger keeps the log pointer, not a copy of the vector, so the vector must outlive every
// calculation that uses these parameters. With a null log the messages are dropped.
cavity::CavityParameters quiet(int resolution, core::CutoffRadiiSetting radii,
                               std::vector<std::string>* log = nullptr) {
  cavity::CavityParameters p;
  p.resolution = resolution;
  p.cutoff_radii = std::move(radii);
  p.messenger = [log](const std::string& text, int) {
    if (log) log->push_back(text);
  };
  return p;
}

}  // namespace

TEST(Cavity, ComputesDomainsAndBothCavityKinds) {
  InDirectory here;
  auto atoms = silica_like();
  cavity::Cavity cavity(atoms);
  EXPECT_FALSE(cavity.results);
  EXPECT_EQ(cavity.domains(), nullptr);
  std::vector<std::string> log;
  cavity.calculate(quiet(32, std::map<std::string, double>{{"Si", 2.0}, {"O", 1.6}}, &log));
  // The whole vector is compared, so an extra, missing or reordered message fails here too.
  EXPECT_EQ(log, (std::vector<std::string>{"Calculating cavity domains...", "Calculating surface-based cavities...",
                                           "Calculating center-based cavities..."}));
  ASSERT_NE(cavity.domains(), nullptr);
  ASSERT_NE(cavity.surface_cavities(), nullptr);
  ASSERT_NE(cavity.center_cavities(), nullptr);
  EXPECT_EQ(cavity.results->resolution, 32);
  EXPECT_EQ(cavity.resolution, 32);
  EXPECT_GT(cavity.domains()->number, 0);
  EXPECT_EQ(static_cast<std::size_t>(cavity.domains()->number), cavity.domains()->centers.size());
  EXPECT_EQ(cavity.domains()->continuous_centers->rows(), cavity.domains()->number);
  // Every atom carries its element's radius now.
  for (std::size_t i = 0; i < atoms->elements.size(); ++i)
    EXPECT_EQ(atoms->radii()[i], atoms->elements[i] == "Si" ? 2.0 : 1.6);
  // Without gyration parameters the cavities' shape fields are absent.
  EXPECT_FALSE(cavity.surface_cavities()->mass_centers);
  EXPECT_TRUE(cavity.domains()->mass_centers);
  // Surface-based cavities contain their domains.
  double domains = 0, surface = 0;
  for (double v : cavity.domains()->volumes) domains += v;
  for (double v : cavity.surface_cavities()->volumes) surface += v;
  // A surface-based cavity keeps its domain's points and adds those nearer to the domain's surface
  // than to any atom, hence the strict inequality between the sums.
  EXPECT_GT(surface, domains);
}

TEST(Cavity, DefaultRadiusAndRefusedInput) {
  InDirectory here;
  auto atoms = silica_like();
  cavity::Cavity cavity(atoms);
  // Four separate refusals: a resolution below the minimum of 6, a negative radius, a radius that
  // is not a number, and a map without an entry for O. All must be detected before any radius is
  // written to the atoms.
  EXPECT_THROW(cavity.calculate(quiet(4, 2.0)), core::ValueError);
  EXPECT_THROW(cavity.calculate(quiet(32, -1.0)), core::ValueError);
  EXPECT_THROW(cavity.calculate(quiet(32, std::nan(""))), core::ValueError);
  EXPECT_THROW(cavity.calculate(quiet(32, std::map<std::string, double>{{"Si", 2.0}})), core::KeyError);
  EXPECT_FALSE(cavity.results);
  EXPECT_EQ(atoms->radii()[0], 1.0) << "refused input changes nothing";
  // An empty setting selects the default radius, which is 2.8 for both elements.
  cavity.calculate(quiet(32, {}));
  for (double r : atoms->radii()) EXPECT_EQ(r, 2.8);
  ASSERT_TRUE(cavity.results);
  // A later failure keeps the results of the last calculation.
  EXPECT_THROW(cavity.calculate(quiet(5, {})), core::ValueError);
  EXPECT_TRUE(cavity.results);
}

TEST(Cavity, DiscretizationCacheLivesInCacheWhenItExists) {
  InDirectory here;
  cavity::Cavity cavity(silica_like());
  cavity.calculate(quiet(32, 1.5));
  EXPECT_FALSE(std::filesystem::exists(here.path() / "cache")) << "the directory is not created";
  std::filesystem::create_directory(here.path() / "cache");
  cavity.calculate(quiet(32, 1.5));
  const auto file = here.path() / "cache" / "discretization_cache.hdf5";
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto volumes = cavity.domains()->volumes;
  // The file now exists and already holds this cell and resolution. The run must reproduce the
  // volumes exactly and add no second entry, so the group still has one member below.
  cavity.calculate(quiet(32, 1.5));
  EXPECT_EQ(cavity.domains()->volumes, volumes);
  auto h5 = core::h5::File::open(file, core::h5::File::Mode::ReadOnly);
  EXPECT_EQ(h5.root().open_group("discretizations").members(), (std::vector<std::string>{"CUBIC a=9.000000 d_max=32"}));
}

TEST(Cavity, StoppedCalculationLeavesNothing) {
  InDirectory here;
  std::filesystem::create_directory(here.path() / "cache");
  // The stop hangs on the exact step text. If that stage is renamed, no stop is requested and the
  // expected exception never comes.
  struct StopWhileDiscretizing : util::Progress {
    void step(const std::string& text) override {
      if (text == "Discretizing the cell") request_stop();
    }
  } progress;
  cavity::Cavity cavity(silica_like());
  EXPECT_THROW(cavity.calculate(quiet(32, 1.5), progress), util::Cancelled);
  EXPECT_FALSE(cavity.results);
  const auto file = here.path() / "cache" / "discretization_cache.hdf5";
  // Both outcomes are accepted: no file at all, or a file whose group is empty.
  if (std::filesystem::exists(file)) {
    auto h5 = core::h5::File::open(file, core::h5::File::Mode::ReadOnly);
    EXPECT_TRUE(h5.root().open_group("discretizations").members().empty()) << "no partial grid is stored";
  }
}

// Cancel at any stage, or inside it, ends the run there: no later stage
// starts, and the results of the earlier run stay as they were.
TEST(Cavity, StopAtEveryStageKeepsTheEarlierResults) {
  InDirectory here;
  struct Steps : util::Progress {
    std::vector<std::string> seen;
    std::optional<std::size_t> stop_at;  // index into the steps
    bool inside = false;                 // at the stage's first report, not at its start
    std::size_t started_after_stop = 0;
    void step(const std::string& text) override {
      // Tested before this step can make its own request, so the step that asks for the stop is
      // not counted, only those that begin afterwards.
      if (stop_requested()) ++started_after_stop;
      seen.push_back(text);
      // The text has just been appended, so size() - 1 is the current stage's index: stop_at = 0
      // stops at the first step. An unset stop_at equals no index, which lets the full run finish.
      if (!inside && stop_at == seen.size() - 1) request_stop();
    }
    void report(double) override {
      if (inside && stop_at == seen.size() - 1) request_stop();
    }
  };
  cavity::Cavity cavity(silica_like());
  Steps full;
  cavity.calculate(quiet(32, 1.5), full);
  // The loops below take their stages from this list, so a short list would quietly test little.
  ASSERT_GE(full.seen.size(), 6u);
  const auto volumes = cavity.domains()->volumes;
  const auto surface = cavity.surface_cavities()->volumes;

  for (const bool inside : {false, true}) {
    for (std::size_t k = 0; k < full.seen.size(); ++k) {
      SCOPED_TRACE(fmt::format("{} \"{}\"", inside ? "inside" : "at the start of", full.seen[k]));
      Steps stopping;
      stopping.stop_at = k;
      stopping.inside = inside;
      // Another radius and resolution: a finished run would change every volume.
      const bool stopped = [&] {
        try {
          cavity.calculate(quiet(64, 1.2), stopping);
        } catch (const util::Cancelled&) {
          return true;
        }
        return false;
      }();
      if (inside && !stopping.stop_requested()) {  // a stage that reports nothing: it ran through
        EXPECT_FALSE(stopped);
        // The uninterrupted run has replaced the results with those for 64 and 1.2. Calculating
        // again with 32 and 1.5 restores the state that the next rounds compare against.
        cavity.calculate(quiet(32, 1.5));
        continue;
      }
      EXPECT_TRUE(stopped);
      EXPECT_EQ(stopping.started_after_stop, 0u);
      EXPECT_EQ(cavity.resolution, 32);
      EXPECT_EQ(cavity.results->resolution, 32);
      EXPECT_EQ(cavity.domains()->volumes, volumes);
      EXPECT_EQ(cavity.surface_cavities()->volumes, surface);
    }
  }
}

TEST(CavityAnalysis, OneRadiusBecomesAMapAndShapesAreComputed) {
  InDirectory here;
  // The single radius is spread over the elements present, giving one map entry each for O and Si.
  // Unlike a plain calculation with default parameters, the analysis also fills the cavities'
  // shape fields.
  cavity::CavityAnalysis analysis(silica_like(), 32, 2.0);
  ASSERT_TRUE(analysis.cutoff_radii);
  EXPECT_EQ(*analysis.cutoff_radii, (std::map<std::string, double>{{"O", 2.0}, {"Si", 2.0}}));
  analysis.run();
  ASSERT_TRUE(analysis.cavity);
  ASSERT_NE(analysis.cavity->surface_cavities(), nullptr);
  EXPECT_TRUE(analysis.cavity->surface_cavities()->mass_centers);
  EXPECT_TRUE(analysis.cavity->center_cavities()->anisotropies);
}

// The records' text exports and the results file's cavity groups.
TEST(CavityRecords, TextExportsAndResultsFileGroups) {
  InDirectory here;
  auto atoms = silica_like();
  cavity::Cavity cavity(atoms);
  auto parameters = quiet(32, 1.8);
  parameters.gyration_tensor_parameters = true;
  cavity.calculate(parameters);
  const core::Domains& domains = *cavity.domains();
  // The placeholder {property} is replaced by each property's name, giving one file per property.
  // The returned paths are compared in order, so the export order is fixed here as well.
  const auto written = domains.totxt((here.path() / "x-domain_{property}.txt").string());
  std::vector<std::string> names;
  for (const auto& w : written) names.push_back(std::filesystem::path(w).filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"x-domain_surface_areas.txt", "x-domain_volumes.txt",
                                             "x-domain_surface_area_to_volume_ratios.txt", "x-domain_centers.txt",
                                             "x-domain_centers_of_mass.txt", "x-domain_squared_gyration_radii.txt",
                                             "x-domain_asphericities.txt", "x-domain_acylindricities.txt",
                                             "x-domain_anisotropies.txt", "x-domain_characteristic_radii.txt"}));
  std::ifstream volumes(here.path() / "x-domain_volumes.txt");
  std::string first;
  std::getline(volumes, first);
  // Lines are numbered from 1 while the vector starts at 0, so line "1" carries volumes[0].
  EXPECT_EQ(first, "1 " + util::repr_double(domains.volumes[0]));

  const auto path = here.path() / "x.hdf5";
  core::create_results_file(path, *atoms);
  // The setting is passed separately from the results, so 32 and 1.8 have to repeat the parameters
  // calculated with above.
  core::replace_cavities(path, *atoms, core::CavitySetting{32, 1.8}, domains, *cavity.surface_cavities(),
                         *cavity.center_cavities());
  core::ResultsFile read(path, core::ResultsFile::Mode::Read);
  ASSERT_TRUE(read.domains);
  EXPECT_EQ(read.domains->number, domains.number);
  EXPECT_EQ(read.domains->centers, domains.centers);
  EXPECT_EQ(read.domains->critical_domains, domains.critical_domains);
  ASSERT_TRUE(read.surface_cavities);
  EXPECT_EQ(read.surface_cavities->multicavities, cavity.surface_cavities()->multicavities);
  EXPECT_EQ(read.center_cavities->volumes, cavity.center_cavities()->volumes);
  ASSERT_TRUE(read.cavity_setting);
  EXPECT_EQ(read.cavity_setting->resolution, 32);
  // std::get throws if the radius comes back as a per-element map, so this also checks that a
  // single number is stored as one.
  EXPECT_EQ(std::get<double>(read.cavity_setting->cutoff_radii), 1.8);
  ASSERT_EQ(read.domains->mesh_count(), domains.triangles.size());
  EXPECT_EQ(read.domains->mesh(0).values, domains.triangles[0].values);
}
