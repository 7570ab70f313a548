// The desktop's cavity calculation without a window: the elements of the
// chosen frames, the times of stored results the settings dialog shows, and
// the record a loaded structure takes over.
#include "pipeline/cavity_datasets.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "cavity_test_support.hpp"
#include "core/element_table.hpp"
#include "core/results.hpp"
#include "test_support.hpp"

namespace vitrel::pipeline {
namespace {

namespace fs = std::filesystem;

class StoppedProgress : public util::Progress {
 public:
  StoppedProgress() { request_stop(); }
};

TEST(CavityDatasets, ListedFrames) {
  EXPECT_EQ(dataset_frames({-1}, 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(dataset_frames({2, 0}, 3), (std::vector<int>{2, 0}));
  EXPECT_EQ(dataset_frames({-1}, 0), (std::vector<int>{}));
}

// Frame 0 holds Si and O, frame 1 O, Na and Si; the other file is no structure.
struct Files {
  test::TempDir dir;
  std::string two = (dir / "two.xyz").string(), bad = (dir / "bad.xyz").string();
  Files() {
    test::write_file(two, "3\nCUB 10.0\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 0\n3\nCUB 10.0\nO 0 0 0\nNa 3 0 0\nSi 0 3 0\n");
    test::write_file(bad, "not a structure\n");
  }
};

TEST(CavityDatasets, ElementsOfEveryListedFrameReadOnce) {
  Files f;
  const DatasetElements all = scan_dataset_elements({{f.two, {-1}}, {f.bad, {0}}});
  EXPECT_EQ(all.frame_counts, (std::map<std::string, int>{{f.two, 2}}));
  EXPECT_EQ(all.frame_elements.at(f.two),
            (std::map<int, std::vector<std::string>>{{0, {"Si", "O"}}, {1, {"O", "Na", "Si"}}}));
  EXPECT_FALSE(all.frame_elements.count(f.bad));
  using namespace core::elements;
  EXPECT_EQ(all.covalent_radii,
            (std::vector<std::pair<std::string, double>>{
                {"Si", covalent_radius("Si")}, {"O", covalent_radius("O")}, {"Na", covalent_radius("Na")}}));
  ASSERT_EQ(all.problems.size(), 1u);
  EXPECT_EQ(all.problems[0].rfind(f.bad + " cannot be read: ", 0), 0u) << all.problems[0];

  // Only the listed frame is read: Na never appears.
  const DatasetElements second = scan_dataset_elements({{f.two, {0}}});
  EXPECT_EQ(second.frame_elements.at(f.two).size(), 1u);
  EXPECT_EQ(second.covalent_radii.size(), 2u);
  // A frame beyond the file is a problem of that file; what was read stays.
  const DatasetElements beyond = scan_dataset_elements({{f.two, {1, 5}}});
  EXPECT_EQ(beyond.frame_elements.at(f.two).size(), 1u);
  EXPECT_EQ(beyond.problems.size(), 1u);

  StoppedProgress stopped;
  EXPECT_THROW(scan_dataset_elements({{f.two, {-1}}}, stopped), util::Cancelled);
}

class StoredTimesTest : public testing::Test {
 protected:
  test::TempDir dir;
  std::string input = (dir / "s.xyz").string();
  Datasets datasets{{input, {-1}}};
  void SetUp() override {
    const auto atoms = test::random_atoms("CUB 9", 40, 1.0, 12);
    std::string text;
    for (int frame = 0; frame < 2; ++frame) {
      text += "40\nCUB 9.0\n";
      for (int i = 0; i < 40; ++i)
        text += fmt::format("{} {} {} {}\n", i % 3 == 0 ? "Si" : "O", atoms->positions(i, 0) + 0.5 * frame,
                            atoms->positions(i, 1), atoms->positions(i, 2));
    }
    test::write_file(input, text);
  }
};

TEST_F(StoredTimesTest, DriverResultsThenLoadedSessions) {
  Calculation driver(dir / "cache");
  FrameRequest request;
  request.filepath = input;
  request.frame = 1;
  request.resolution = 32;
  request.cutoff_radii = 1.6;
  request.domains = request.surface = true;
  const auto computed = driver.calculate_frame(request);
  ASSERT_TRUE(computed && computed->surface_cavities);

  StoredCavityTimes times(driver, {});
  EXPECT_FALSE(times.known(datasets, 32));
  times.read(datasets, 32);
  EXPECT_TRUE(times.known(datasets, 32));
  EXPECT_FALSE(times.known(datasets, 64));
  EXPECT_EQ(times(input, 1, 32, true), computed->surface_cavities->timestamp.strftime("%d.%m.%Y %H:%M:%S"));
  EXPECT_EQ(times(input, 1, 32, false), std::nullopt);  // no centre-based ones
  EXPECT_EQ(times(input, 0, 32, true), std::nullopt);
  EXPECT_EQ(times(input, 1, 64, true), std::nullopt);  // read on demand: none at 64
  EXPECT_EQ(times((dir / "absent.xyz").string(), 0, 32, true), std::nullopt);

  // A loaded structure's own cavities answer for its frame 0 at their resolution.
  auto session = std::make_shared<Session>();
  session->filepath = (dir / "." / "s.xyz").string();  // another spelling of the same file
  session->cavity.resolution = 32;
  session->cavity.domains.emplace();
  session->cavity.surface_cavities.emplace();
  session->cavity.surface_cavities->timestamp = util::DateTime{2026, 2, 1, 10, 30, 5, 0};
  StoredCavityTimes with_loaded(driver, {session});
  EXPECT_EQ(with_loaded(input, 0, 32, true), "01.02.2026 10:30:05");
  EXPECT_EQ(with_loaded(input, 0, 64, true), std::nullopt);
  EXPECT_EQ(with_loaded(input, 0, 32, false), std::nullopt);  // the session has no centre-based ones
  EXPECT_EQ(with_loaded(input, 1, 32, true), computed->surface_cavities->timestamp.strftime("%d.%m.%Y %H:%M:%S"));

  // Cancelled: what was not read counts as nothing stored, and is not read again.
  StoppedProgress stopped;
  StoredCavityTimes cancelled(driver, {});
  EXPECT_THROW(cancelled.read(datasets, 32, stopped), util::Cancelled);
  EXPECT_TRUE(cancelled.known(datasets, 32));
  EXPECT_EQ(cancelled(input, 1, 32, true), std::nullopt);
}

TEST(CavityDatasets, TakeOverFrameZeroOfTheListedFrames) {
  auto with_domains = [](int volume) {
    auto r = std::make_shared<core::Results>();
    r->domains.emplace();
    r->domains->volumes = {static_cast<double>(volume)};
    r->surface_cavities.emplace();
    return r;
  };
  CalculationSettings settings({{"a.xyz", {2, 0}}, {"b.xyz", {-1}}, {"c.xyz", {1}}, {"d.xyz", {0}}}, 96, 2.5);
  const std::map<std::string, Calculation::FrameResults> calculated{
      {"a.xyz", {with_domains(2), with_domains(0)}},
      {"b.xyz", {with_domains(7)}},
      {"c.xyz", {with_domains(1)}},
      {"d.xyz", {std::make_shared<core::Results>()}},  // no domains
  };
  const auto a = cavity_take_over(settings, "a.xyz", calculated);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->domains->volumes, std::vector<double>{0});  // frame 0, listed second
  EXPECT_EQ(a->resolution, 96);
  EXPECT_EQ(std::get<double>(a->cutoff_radii), 2.5);
  EXPECT_TRUE(a->surface_cavities);
  EXPECT_FALSE(a->center_cavities);
  EXPECT_EQ(cavity_take_over(settings, "b.xyz", calculated)->domains->volumes, std::vector<double>{7});
  EXPECT_FALSE(cavity_take_over(settings, "c.xyz", calculated));  // frame 0 not listed
  EXPECT_FALSE(cavity_take_over(settings, "d.xyz", calculated));
  EXPECT_FALSE(cavity_take_over(settings, "e.xyz", calculated));

  CalculationSettings per_element({{"a.xyz", {0}}}, 64, std::map<std::string, double>{{"Si", 2.0}, {"O", 1.5}});
  const auto b = cavity_take_over(per_element, "a.xyz", {{"a.xyz", {with_domains(3)}}});
  ASSERT_TRUE(b);
  EXPECT_EQ((std::get<std::map<std::string, double>>(b->cutoff_radii)),
            (std::map<std::string, double>{{"Si", 2.0}, {"O", 1.5}}));
}

}  // namespace
}  // namespace vitrel::pipeline
