// The calculation driver on real files: a three-frame trajectory in a
// temporary directory, computed through the driver and compared with the
// one-call cavity front-end; stored results reused from the cache and from the
// frame-wise export; the batch's frames, exports and messages.
#include "pipeline/calculation.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <sstream>

#include <fmt/format.h>

#include "cavity_test_support.hpp"
#include "computation/cavity/cavity.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "pipeline/calculation_cache.hpp"
#include "test_support.hpp"
#include "util/logger.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::pipeline {
namespace {

namespace fs = std::filesystem;
namespace msg = util::messages;
using test::read_file;
using test::TempDir;
using test::write_file;
using testing::HasSubstr;

// Settings, single-frame requests and the reference calculation all take this pair. The tests
// compare volumes with exact equality, which makes sense only while all three run at the same
// resolution and cutoff.
constexpr int kResolution = 32;
constexpr double kCutoff = 1.6;

// Three frames of 40 atoms in a 9 A cube, each frame moved by another shift
// (the reader wraps them into the cell): different grids, different cavities.
std::string trajectory() {
  // The atoms are generated once, outside the loop, so the frames differ only by their shift.
  const auto atoms = test::random_atoms("CUB 9", 40, 1.0, 12);
  const double shifts[3][3] = {{0, 0, 0}, {0.7, 0, 0}, {0, 1.3, 0.4}};
  std::string text;
  for (const auto& shift : shifts) {
    // The count line must equal the number of atom lines written below, because the frames follow
    // one another in the text with no other separator.
    text += "40\nCUB 9.0\n";
    // Indices 0, 3, ..., 39 become Si and the rest O, which gives 14 Si and 26 O in each frame.
    for (int i = 0; i < 40; ++i)
      text += fmt::format("{} {} {} {}\n", i % 3 == 0 ? "Si" : "O", atoms->positions(i, 0) + shift[0],
                          atoms->positions(i, 1) + shift[1], atoms->positions(i, 2) + shift[2]);
  }
  return text;
}

// Every message callback, recorded.
class Messages {
 public:
  // Installs callbacks that capture this object, so it must stay alive while a calculation can
  // still report. The first and fourth callbacks are ignored; the others record printed lines,
  // count finished signals and keep log messages with their level.
  Messages() {
    msg::set_output_callbacks([](int) {}, [this](const std::vector<std::string>& words) {
      std::lock_guard guard(mutex_);
      std::string line;
      // The words are joined by single blanks, so a test can compare a whole message such as
      // "Reusing results" with one string.
      for (const auto& w : words) line += (line.empty() ? "" : " ") + w;
      printed_.push_back(line);
    }, [this] { ++finished; }, [](const std::string&) {}, [this](const std::string& text, int level) {
      std::lock_guard guard(mutex_);
      logged_.emplace_back(text, level);
    });
  }
  // The callbacks hold a pointer to this object and must be taken out before it disappears.
  ~Messages() { msg::set_output_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr); }
  // Returns a copy made under the lock, so the caller can walk through it while further messages
  // arrive.
  std::vector<std::string> printed() const {
    std::lock_guard guard(mutex_);
    return printed_;
  }
  // Both the complete text and the level have to match; a message that merely contains the text
  // does not count.
  bool logged(const std::string& text, int level) const {
    std::lock_guard guard(mutex_);
    for (const auto& [t, l] : logged_)
      if (t == text && l == level) return true;
    return false;
  }
  // Atomic because the callback increments it without taking the mutex.
  std::atomic<int> finished{0};

 private:
  // Mutable so that the const readers can lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> printed_;
  std::vector<std::pair<std::string, int>> logged_;
};

// Counts the lines equal to the given one as a whole. The cast to int lets callers compare with
// plain literals without a signedness mismatch.
int count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Gives each test its own directory with the trajectory at run1/s.xyz and a recorder for the
// messages. The recorder is declared last and so destroyed first, which detaches the callbacks
// before the input path and the directory go.
class CalculationTest : public testing::Test {
 protected:
  void SetUp() override {
    // The extra directory level matters for the export test, where a star in the export path is
    // replaced by run1.
    input = (dir / "run1" / "s.xyz").string();
    fs::create_directories(dir / "run1");
    write_file(input, trajectory());
  }
  // Asks for all three kinds of result for the listed frames; the list {-1} stands for every frame
  // of the file.
  CalculationSettings settings(std::vector<int> frames) const {
    CalculationSettings s({{input, std::move(frames)}}, kResolution, kCutoff);
    s.domains = s.surface_cavities = s.center_cavities = true;
    return s;
  }
  // The single-frame counterpart of settings(), with the same resolution, cutoff and three kinds,
  // so both ways of asking should lead to the same stored results.
  FrameRequest request(int frame) const {
    FrameRequest r;
    r.filepath = input;
    r.frame = frame;
    r.resolution = kResolution;
    r.cutoff_radii = kCutoff;
    r.domains = r.surface = r.center = true;
    return r;
  }

  TempDir dir;
  std::string input;
  Messages messages;
};

// The front-end computes everything in one go, staged differently (one domain
// calculation feeds both cavity kinds); the driver must give the same records.
void expect_same_as_front_end(const std::string& input, const core::Results& results) {
  // The atoms are read again from the input, at the frame number the results claim, so results
  // labelled with the wrong frame would be compared with another structure and fail.
  auto atoms = std::make_shared<core::Atoms>(core::File::open(input)->getatoms(results.frame));
  cavity::Cavity reference(atoms);
  cavity::CavityParameters parameters;
  parameters.resolution = kResolution;
  parameters.cutoff_radii = kCutoff;
  // Without a cache directory the reference cannot pick up anything the driver has stored.
  parameters.cache_directory = std::nullopt;
  parameters.messenger = [](const std::string&, int) {};
  reference.calculate(parameters);
  // A failed ASSERT returns from this helper only, which protects the dereferences below; the
  // calling test carries on.
  ASSERT_TRUE(results.domains && results.surface_cavities && results.center_cavities);
  // The comparisons allow no tolerance: the two ways of computing have to agree to the last bit.
  EXPECT_EQ(results.domains->volumes, reference.domains()->volumes);
  EXPECT_EQ(results.domains->centers, reference.domains()->centers);
  EXPECT_EQ(results.surface_cavities->volumes, reference.surface_cavities()->volumes);
  EXPECT_EQ(results.surface_cavities->multicavities, reference.surface_cavities()->multicavities);
  EXPECT_EQ(results.center_cavities->volumes, reference.center_cavities()->volumes);
  EXPECT_EQ(results.center_cavities->surface_areas, reference.center_cavities()->surface_areas);
}

TEST_F(CalculationTest, AllFramesAreComputedStoredAndFinishedOnce) {
  Calculation calculation(dir / "cache");
  const auto results = calculation.calculate(settings({-1}));
  ASSERT_EQ(results.at(input).size(), 3u);
  // The finished signal belongs to the batch and not to the frame: three frames, one signal.
  EXPECT_EQ(messages.finished, 1);
  for (int frame = 0; frame < 3; ++frame) {
    const auto& r = *results.at(input)[static_cast<std::size_t>(frame)];
    EXPECT_EQ(r.frame, frame);
    EXPECT_GT(r.domains->number, 0);
    expect_same_as_front_end(input, r);
  }
  // The frames differ (else the test would not see a mix-up of frames).
  EXPECT_NE(results.at(input)[0]->domains->volumes, results.at(input)[1]->domains->volumes);

  // Stored in the cache file of the input, recorded for every frame and kind.
  EXPECT_TRUE(fs::exists(dir / "cache" / CalculationCache::cache_file_name(input)));
  // The pairs ask for the domains alone, then with the surface-based and then with the
  // centre-based cavities, for each of the three frames.
  for (const auto& [surface, center] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}})
    for (int frame = 0; frame < 3; ++frame)
      EXPECT_TRUE(calculation.is_calculated(input, frame, kResolution, surface, center));
  // Results count only for the resolution they were computed at, so those at 32 do not answer for
  // 64.
  EXPECT_FALSE(calculation.is_calculated(input, 0, 64));
}

TEST_F(CalculationTest, StoredResultsAreReusedByALaterDriver) {
  // Declared outside the block so that the results outlive the first driver. The second one then
  // has only the file on disk to reuse from.
  std::shared_ptr<core::Results> first;
  {
    Calculation calculation(dir / "cache");
    first = calculation.calculate_frame(request(1));
  }
  Calculation later(dir / "cache");
  bool reused = false;
  const auto second = later.calculate_frame(request(1), util::no_progress(), &reused);
  EXPECT_TRUE(reused);
  // The recorder has heard both drivers, so a count of one also shows that the first run did not
  // reuse anything.
  EXPECT_EQ(count(messages.printed(), "Reusing results"), 1);
  EXPECT_EQ(second->domains->volumes, first->domains->volumes);
  EXPECT_EQ(second->surface_cavities->triangles.size(), first->surface_cavities->triangles.size());
  EXPECT_EQ(second->center_cavities->volumes, first->center_cavities->volumes);
  // Equal volumes could come from a second computation; an equal timestamp shows that the stored
  // domains were read.
  EXPECT_EQ(second->domains->timestamp, first->domains->timestamp);

  // get_results finds them too; the frames not computed have none.
  const auto [frames, info] = later.get_results(input, kResolution);
  // The list has one place for each frame of the file, with a null pointer where nothing is
  // stored, so the position is still the frame number.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_FALSE(info);
  EXPECT_EQ(frames[0], nullptr);
  ASSERT_NE(frames[1], nullptr);
  EXPECT_EQ(frames[1]->resolution, kResolution);
  EXPECT_EQ(frames[1]->domains->volumes, first->domains->volumes);
  // Without a resolution it is chosen at the first frame: frame 0 has none
  // stored, so 64, at which frame 1 has nothing either.
  const auto [chosen, none] = later.get_results(input);
  EXPECT_EQ(chosen, (Calculation::FrameResults{nullptr, nullptr, nullptr}));
  // Once frame 0 is stored at 32, a lookup without a resolution settles on 32, and the results of
  // frame 1 are found as well.
  later.calculate_frame(request(0));
  EXPECT_EQ(later.get_results(input).first[1]->domains->volumes, first->domains->volumes);

  // With the gyration parameters asked for, cavities are always computed again.
  FrameRequest with_shapes = request(1);
  with_shapes.gyration_tensor_parameters = true;
  const auto third = later.calculate_frame(with_shapes, util::no_progress(), &reused);
  // The flag was left true by the earlier call, so this also checks that the driver writes false
  // and does not merely leave the variable alone.
  EXPECT_FALSE(reused);
  ASSERT_TRUE(third->surface_cavities->mass_centers);
  EXPECT_EQ(third->surface_cavities->mass_centers->rows(), third->surface_cavities->number);
  EXPECT_EQ(third->surface_cavities->volumes, first->surface_cavities->volumes);
}

// A summary needs no meshes: a complete stored frame is read without them, but
// a frame that still needs work is read whole, so what it stores keeps them.
TEST_F(CalculationTest, FramesReusedWithoutTrianglesNeverLoseStoredOnes) {
  Calculation calculation(dir / "cache");
  FrameRequest domains_only = request(2);
  // Only the domains are stored at first, so the next request finds the frame incomplete and still
  // has cavities to compute.
  domains_only.surface = domains_only.center = false;
  const auto first = calculation.calculate_frame(domains_only);
  ASSERT_FALSE(first->domains->triangles.empty());

  FrameRequest light = request(2);
  light.triangles = false;
  // Starts as true so that the expected false must come from the call.
  bool reused = true;
  const auto completed = calculation.calculate_frame(light, util::no_progress(), &reused);
  EXPECT_FALSE(reused);
  // The meshes are present although the request declined them: the frame was incomplete, so its
  // domains were read whole before being stored again.
  EXPECT_EQ(completed->domains->triangles.size(), first->domains->triangles.size());

  const auto again = calculation.calculate_frame(light, util::no_progress(), &reused);
  EXPECT_TRUE(reused);
  EXPECT_TRUE(again->domains->triangles.empty());
  EXPECT_TRUE(again->surface_cavities->triangles.empty());
  EXPECT_EQ(again->domains->volumes, first->domains->volumes);
  EXPECT_EQ(again->surface_cavities->volumes, completed->surface_cavities->volumes);
  EXPECT_EQ(again->center_cavities->number, completed->center_cavities->number);

  // A full request after the two light ones shows that the file still holds the meshes, whatever
  // the light reads returned.
  const auto whole = calculation.calculate_frame(request(2), util::no_progress(), &reused);
  EXPECT_TRUE(reused);
  ASSERT_EQ(whole->domains->triangles.size(), first->domains->triangles.size());
  for (std::size_t i = 0; i < first->domains->triangles.size(); ++i)
    EXPECT_EQ(whole->domains->triangles[i].values, first->domains->triangles[i].values);
  EXPECT_EQ(whole->surface_cavities->triangles.size(), completed->surface_cavities->triangles.size());
}

TEST_F(CalculationTest, CentreBasedCavitiesAloneComputeAndStoreTheDomainsToo) {
  Calculation calculation(dir / "cache");
  FrameRequest r = request(0);
  // Only the centre-based cavities remain requested. They are built from the domains, which
  // therefore appear in the results and in the cache unasked.
  r.domains = r.surface = false;
  const auto results = calculation.calculate_frame(r);
  ASSERT_TRUE(results->domains);
  ASSERT_TRUE(results->center_cavities);
  EXPECT_FALSE(results->surface_cavities);
  EXPECT_TRUE(calculation.is_calculated(input, 0, kResolution));
  EXPECT_TRUE(calculation.is_calculated(input, 0, kResolution, false, true));
  EXPECT_FALSE(calculation.is_calculated(input, 0, kResolution, true, false));
  // Adding the surface-based cavities later keeps the stored domains.
  r.surface = true;
  const auto more = calculation.calculate_frame(r);
  // The same timestamp means the domains were taken from the cache and not computed a second time.
  EXPECT_EQ(more->domains->timestamp, results->domains->timestamp);
  EXPECT_TRUE(more->surface_cavities);
  expect_same_as_front_end(input, *more);
}

TEST_F(CalculationTest, AStoppedCalculationLeavesTheBundleAndTheCacheAlone) {
  Calculation calculation(dir / "cache");
  // Nothing is stored yet, but the bundle still comes back with its atoms, ready to be filled by
  // calculate_results.
  auto results = calculation.get_result(input, 2, kResolution);
  ASSERT_TRUE(results && results->atoms);
  util::Progress stopped;
  // The stop is requested before the work begins, so the outcome does not depend on timing.
  stopped.request_stop();
  EXPECT_THROW(calculation.calculate_results(*results, 2, settings({2}), stopped), util::Cancelled);
  EXPECT_FALSE(results->domains || results->surface_cavities || results->center_cavities);
  EXPECT_FALSE(fs::exists(dir / "cache" / CalculationCache::cache_file_name(input)));
  // A cancelled calculation gives no finished signal, so the completed run below brings the count
  // to exactly one.
  EXPECT_EQ(messages.finished, 0);

  // The same bundle is used again, which shows that the cancelled attempt left it in a usable
  // state.
  calculation.calculate_results(*results, 2, settings({2}));
  EXPECT_TRUE(results->domains && results->surface_cavities && results->center_cavities);
  EXPECT_EQ(messages.finished, 1);
  EXPECT_TRUE(calculation.is_calculated(input, 2, kResolution, true));
}

TEST_F(CalculationTest, ParallelFramesGiveTheSerialResults) {
  // Each driver has its own cache directory; with a shared one the second would reuse the first
  // one's results and the comparison would prove nothing.
  Calculation serial(dir / "serial");
  Calculation parallel(dir / "parallel");
  const auto one = serial.calculate(settings({2, 0, 1}));
  BatchOptions options;
  options.jobs = 2;
  std::vector<std::size_t> reported;
  options.on_frame = [&](const FrameSummary&, std::size_t done, std::size_t total) {
    EXPECT_EQ(total, 3u);
    // This is the number of frames done so far, not a frame number, so it runs 1, 2, 3 in whatever
    // order the frames finish.
    reported.push_back(done);
  };
  const auto two = parallel.calculate(settings({2, 0, 1}), options);
  EXPECT_EQ(reported, (std::vector<std::size_t>{1, 2, 3}));
  // The index is the position in the requested list {2, 0, 1}, so position 0 holds frame 2.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& a = *one.at(input)[i];
    const auto& b = *two.at(input)[i];
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_EQ(a.domains->volumes, b.domains->volumes);
    EXPECT_EQ(a.surface_cavities->volumes, b.surface_cavities->volumes);
    EXPECT_EQ(a.center_cavities->volumes, b.center_cavities->volumes);
  }
  EXPECT_EQ(one.at(input)[0]->frame, 2);  // the order listed
}

TEST_F(CalculationTest, TextExportsGoToTheStarDirectoryWithOneBasedFrameNumbers) {
  Calculation calculation(dir / "cache");
  CalculationSettings s = settings({0});
  s.exporttext = true;
  // The last star becomes run1 and the one before it the name of the temporary directory, which is
  // the path built in out below.
  s.exportdir = (dir / "out" / "*" / "*").string();
  const auto results = calculation.calculate(s);
  const fs::path out = dir / "out" / dir.path().filename() / "run1";
  ASSERT_TRUE(fs::is_directory(out));
  const auto& domains = *results.at(input)[0]->domains;
  std::string expected;
  // One line for each domain: its number counted from one, then the volume in the same text form
  // the export uses, so the file can be compared as a whole.
  for (int i = 0; i < domains.number; ++i)
    expected += fmt::format("{} {}\n", i + 1, util::repr_double(domains.volumes[static_cast<std::size_t>(i)]));
  EXPECT_EQ(read_file(out / "s-domain_volumes-000001.txt"), expected);
  for (const char* name : {"s-bonds-000001.txt", "s-domain_centers-000001.txt",
                           "s-surface_cavities_volumes-000001.txt", "s-center_cavities_domain_indices-000001.txt"})
    EXPECT_TRUE(fs::exists(out / name)) << name;

  // Stored results carry no Cartesian centres; they are restored for the export.
  const std::string centers = read_file(out / "s-domain_centers-000001.txt");
  // The first export is deleted, so the files read below must have been written by the second run.
  fs::remove_all(out);
  Calculation later(dir / "cache");
  bool reused = false;
  BatchOptions options;
  // In a batch the reuse is reported through the frame's summary; calculate_frame reports it
  // through a pointer argument instead.
  options.on_frame = [&](const FrameSummary& summary, std::size_t, std::size_t) { reused = summary.reused; };
  later.calculate(s, options);
  EXPECT_TRUE(reused);
  EXPECT_EQ(read_file(out / "s-domain_volumes-000001.txt"), expected);
  EXPECT_EQ(read_file(out / "s-domain_centers-000001.txt"), centers);
}

TEST_F(CalculationTest, TheHdf5ExportHoldsTheFramesAndIsReusedButNeverAnotherFile) {
  CalculationSettings s = settings({-1});
  s.exporthdf5 = true;
  s.exportdir = (dir / "export").string();
  {
    Calculation calculation;  // no cache: the export is where results are kept
    calculation.calculate(s);
  }
  const std::string exported = (dir / "export" / "s.hdf5").string();
  Calculation calculation;
  // The exported file itself is given as the input path here, and the driver finds the results
  // inside it without a cache directory.
  for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(calculation.is_calculated(exported, frame, kResolution, true));
  bool reused = false;
  FrameRequest r = request(2);
  r.filepath = exported;
  const auto stored = calculation.calculate_frame(r, util::no_progress(), &reused);
  EXPECT_TRUE(reused);
  // Although the request names the export, the results carry the path of the trajectory they were
  // computed from.
  EXPECT_EQ(stored->filepath, input);  // the structure the file belongs to
  EXPECT_EQ(stored->atoms->number, 40);

  // A file of that name that is not this input's export is left alone.
  const std::string other = (dir / "other").string();
  fs::create_directories(other);
  // Plain text under the very name the export would take, so the driver has to look at the content
  // before writing.
  write_file(fs::path(other) / "s.hdf5", "user data");
  s.exportdir = other;
  EXPECT_THROW(calculation.calculate(s), core::ValueError);
  EXPECT_EQ(read_file(fs::path(other) / "s.hdf5"), "user data");
}

TEST_F(CalculationTest, FramesAreCheckedBeforeAnyWork) {
  Calculation calculation(dir / "cache");
  try {
    // Frame 0 is valid and listed first. Had the check come only when each frame's turn came,
    // frame 0 would already have been stored and the cache file below would exist.
    calculation.calculate(settings({0, 5}));
    FAIL() << "frame 5 of 3 was accepted";
  } catch (const core::IndexError& e) {
    // The message gives the bare file name and the frame number as it was requested, counted from
    // zero.
    EXPECT_STREQ(e.what(), "Frame 5 not found in s.xyz");
  }
  EXPECT_FALSE(fs::exists(dir / "cache" / CalculationCache::cache_file_name(input)));
}

TEST(CalculationMessages, CriticalDomainsNameTheFrameFromZeroInTheLogAndFromOneToTheUser) {
  // One atom in a cube of edge 2 at resolution 16 with radius 1.65: a single
  // free grid point remains (see the domain calculation's tests).
  TempDir dir;
  const std::string input = (dir / "crit.xyz").string();
  write_file(input, "1\nCUB 2.0\nAr 1 1 1\n");
  Messages messages;
  std::ostringstream logged;
  auto& logger = util::get_logger("core.calculation");
  // Attaches a stream named "test" to a logger shared by the whole process, so that the log text
  // can be compared with the message shown to the user.
  logger.setstream("test", static_cast<std::ostream*>(&logged), util::WARNING);
  Calculation calculation;
  FrameRequest r;
  r.filepath = input;
  r.resolution = 16;
  r.cutoff_radii = 1.65;
  r.spheres = core::Spheres::grid;  // the atom moved to its nearest grid point leaves the point free
  r.domains = true;
  const auto results = calculation.calculate_frame(r);
  // The stream is detached before the first ASSERT, since an early return would otherwise leave
  // the logger pointing at a destroyed local. The cast gives the null pointer the stream type the
  // call expects.
  logger.setstream("test", static_cast<std::ostream*>(nullptr), std::nullopt);
  ASSERT_EQ(results->domains->critical_domains, (std::vector<std::int64_t>{0}));
  // The same event reaches the user as frame 1 and the log as frame 0; only the log lists the
  // domain indices, which also count from zero.
  EXPECT_TRUE(messages.logged("Found 1 critical domains in file crit.xyz, frame 1", msg::LEVEL_WARNING));
  EXPECT_THAT(logged.str(), HasSubstr("Found 1 critical domains in file crit.xyz, frame 0. Domain indices: [0]"));
}

TEST(CalculationBatch, StarsTakeTheInputsDirectoryNamesFromTheInnermostOut) {
  struct Case {
    std::optional<std::string> exportdir;
    std::string input, expected;
  };
  // In the first case the last star takes run1, the directory nearest to the file, and the star
  // before it takes data. Without an export directory the files go next to the input.
  const Case cases[] = {
      {"/out/*/*", "/data/run1/s.xyz", "/out/data/run1"},
      {"/out/*", "/data/run1/s.xyz", "/out/run1"},
      {"/out/*/x", "/data/run1/s.xyz", "/out/run1/x"},
      {"/out", "/data/run1/s.xyz", "/out"},
      {std::nullopt, "/data/run1/s.xyz", "/data/run1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Calculation::export_directory(c.exportdir, c.input), fs::path(c.expected)) << c.expected;
}

TEST(CalculationBatch, SummaryLinesReadBack) {
  FrameSummary s;
  s.item = 7;
  // The blank in the path checks that a file name is not split when the line is read back.
  s.file = "dir with blank/s.xyz";
  s.frame = 3;
  s.reused = true;
  s.domains = 12;
  s.surface_cavities = 5;
  // The sum is 0.30000000000000004 in double precision, so a text with fewer than 17 significant
  // digits would not read back to the same value.
  s.domain_volume = 0.1 + 0.2;
  s.cell_volume = 729;
  const FrameSummary r = summary_from_line(to_line(s));
  EXPECT_EQ(r.item, 7u);
  EXPECT_EQ(r.file, s.file);
  EXPECT_EQ(r.frame, 3);
  EXPECT_TRUE(r.reused);
  EXPECT_EQ(r.domains, 12);
  EXPECT_EQ(r.surface_cavities, 5);
  // This field was not set above: its default of -1 has to survive the round trip and stay
  // distinct from a count of zero.
  EXPECT_EQ(r.center_cavities, -1);
  EXPECT_EQ(r.domain_volume, 0.1 + 0.2);  // exactly: the text is the shortest round trip
  EXPECT_EQ(r.cell_volume, 729);
}

}  // namespace
}  // namespace vitrel::pipeline
