// Frame-wise results files grown frame by frame: the bookkeeping of earlier
// frames survives, replaced records drop their timestamps, a file that cannot
// be read is kept aside instead of being overwritten while one another opener
// holds is waited for, and stored frames that were changed after they were
// written (or hold impossible values) are not reused.
#include "pipeline/frame_store.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "core/errors.hpp"
#include "core/hdf5.hpp"
#include "test_support.hpp"

namespace vitrel::pipeline {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Grows one results file on disk through append_frame_results and reads it back with
// read_frame_info and read_frame_results, which find a record by source path, frame and
// resolution. The state lives in the file, so the order of the appends within a test matters.
// frame_results builds the records from a single volume, which makes it possible to tell
// afterwards which append a stored value came from.
constexpr const char* kSource = "/data/run1/s.xyz";

// Every number follows from volume: the domain area is twice it and the surface cavity volume is
// one more, so 7.0 gives 14.0 and 8.0. With surface false the surface cavities stay unset. The
// resolution is fixed at 64.
core::Results frame_results(int frame, double volume, bool surface) {
  core::Positions positions(2, 3);
  positions << 0, 0, 0, 1.6, 0, 0;
  auto atoms = std::make_shared<core::Atoms>(positions, 2.8, std::vector<std::string>{"Si", "O"}, "CUB 10.0");
  core::Results results(kSource, frame, 64, atoms);
  core::Domains domains;
  domains.number = 1;
  // number is 1, so each list per domain has exactly one entry, and critical_domains below refers
  // to that domain by its index 0.
  domains.volumes = {volume};
  domains.surface_areas = {2 * volume};
  domains.triangles = {core::TriangleMesh{}};
  domains.centers = {{{1, 2, 3}}};
  domains.critical_domains = {0};
  results.domains = domains;
  if (surface) {
    core::Cavities cavities;
    cavities.number = 1;
    cavities.volumes = {volume + 1};
    cavities.surface_areas = {1};
    cavities.triangles = {core::TriangleMesh{}};
    cavities.multicavities = {{0}};
    results.surface_cavities = cavities;
  }
  return results;
}

TEST(FrameStore, FramesAddUpAndAReplacedFrameListsOnlyWhatItHolds) {
  TempDir dir;
  const std::string path = (dir / "cache.hdf5").string();
  // The 3 is the frame count of the source, not of the stored records: only frames 0 and 2 are
  // appended, yet num_frames must read 3.
  append_frame_results(path, kSource, 3, frame_results(0, 5.0, true));
  append_frame_results(path, kSource, 3, frame_results(2, 7.0, true));

  auto info = read_frame_info(path, kSource);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->num_frames, 3);
  EXPECT_EQ(info->sourcefilepath, kSource);
  EXPECT_EQ(info->volumestr, "CUB 10.000000");
  const auto& frames = (*info)[64];
  EXPECT_TRUE(frames.domains[0] && frames.surface_cavities[0]);
  // Frame 1 was never stored, but it still has an entry that says so.
  EXPECT_FALSE(frames.domains[1]);
  EXPECT_TRUE(frames.domains[2] && frames.surface_cavities[2]);
  // Frame 2 was built from 7.0, so its cavity volume is 7 + 1 = 8.
  EXPECT_EQ(read_frame_results(path, kSource, 2, 64)->surface_cavities->volumes, std::vector<double>{8.0});
  EXPECT_EQ(read_frame_results(path, kSource, 2, 64)->domains->critical_domains, std::vector<std::int64_t>{0});
  EXPECT_FALSE(read_frame_results(path, kSource, 1, 64));
  // The frame exists but not at this resolution; the result is empty, just as for a missing frame.
  EXPECT_FALSE(read_frame_results(path, kSource, 0, 128));

  // Frame 0 again without surface-based cavities: they are gone from the file
  // and from its bookkeeping; frame 2 is untouched.
  append_frame_results(path, kSource, 3, frame_results(0, 6.0, false));
  // The info read earlier is a copy from before the replacement, so it has to be read again.
  info = read_frame_info(path, kSource);
  EXPECT_TRUE((*info)[64].domains[0]);
  EXPECT_FALSE((*info)[64].surface_cavities[0]);
  const auto again = read_frame_results(path, kSource, 0, 64);
  EXPECT_EQ(again->domains->volumes, std::vector<double>{6.0});
  EXPECT_FALSE(again->surface_cavities);
  EXPECT_EQ(read_frame_results(path, kSource, 2, 64)->domains->volumes, std::vector<double>{7.0});
  // No temporary members are left behind.
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
  // Comparing the full member list makes any leftover helper group in the root fail the test.
  EXPECT_EQ(file.root().members(), (std::vector<std::string>{"atoms", "info", "results"}));
  EXPECT_EQ(file.root().open_group("results").open_group("frame0").members(),
            std::vector<std::string>{"resolution64"});
}

TEST(FrameStore, AnUnreadableFileIsKeptAsideAndANewOneStarted) {
  TempDir dir;
  const std::string path = (dir / "cache.hdf5").string();
  write_file(path, "not HDF5");
  // Reading only yields an empty result; the file is moved aside by the append that follows.
  EXPECT_FALSE(read_frame_info(path, kSource));
  append_frame_results(path, kSource, 1, frame_results(0, 5.0, false));
  // The old bytes must survive unchanged under a name made from the stem, a numbered mark and the
  // extension.
  EXPECT_EQ(read_file(dir / "cache.damaged-1.hdf5"), "not HDF5");
  EXPECT_EQ(read_frame_results(path, kSource, 0, 64)->domains->volumes, std::vector<double>{5.0});
}

TEST(FrameStore, ALinkToAGroupThatNeverReachedTheDiskMakesTheFileDamaged) {
  // What a write that ran out of space left: names whose objects are missing.
  // Such a file took no new frame ever again.
  TempDir dir;
  const std::string path = (dir / "cache.hdf5").string();
  {
    auto file = core::h5::File::create(path);
    ASSERT_GE(H5Lcreate_soft("/nowhere", file.root().id(), "atoms", H5P_DEFAULT, H5P_DEFAULT), 0);
  }
  append_frame_results(path, kSource, 1, frame_results(0, 5.0, false));
  EXPECT_TRUE(fs::exists(dir / "cache.damaged-1.hdf5"));
  EXPECT_EQ(read_frame_results(path, kSource, 0, 64)->domains->volumes, std::vector<double>{5.0});
}

TEST(FrameStore, AFileAnotherOpenerHoldsIsWaitedForAndNotKeptAside) {
  TempDir dir;
  const std::string path = (dir / "cache.hdf5").string();
  append_frame_results(path, kSource, 2, frame_results(0, 5.0, false));
  // HDF5 in another process holds a shared lock on a file it reads.
  const int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  std::thread closes_later([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ::close(reader);
  });
  append_frame_results(path, kSource, 2, frame_results(1, 7.0, false));
  closes_later.join();
  EXPECT_FALSE(fs::exists(dir / "cache.damaged-1.hdf5"));
  EXPECT_EQ(read_frame_results(path, kSource, 0, 64)->domains->volumes, std::vector<double>{5.0});
  EXPECT_EQ(read_frame_results(path, kSource, 1, 64)->domains->volumes, std::vector<double>{7.0});
}

// Changes a stored frame-0 record after it was written.
using Damage = std::function<void(core::h5::Group& domains)>;

void damage_frame(const std::string& path, bool drop_digest, const Damage& damage) {
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadWrite);
  auto resolution = file.root().open_group("results").open_group("frame0").open_group("resolution64");
  if (drop_digest) {
    resolution.remove_attribute("digest");
    resolution.remove_attribute("mesh_digest");
  }
  auto domains = resolution.open_group("domains");
  damage(domains);
}

void replace_volumes(core::h5::Group& domains, double volume) {
  domains.remove("volumes");
  const double values[] = {volume};
  domains.write("volumes", std::span<const double>(values), {1});
}

TEST(FrameStore, ChangedOrImpossibleRecordsAreNotReused) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Damage damage;
  };
  const Case cases[] = {
      {"a plausible volume that differs from the one written", [](auto& g) { replace_volumes(g, 6.0); }},
      {"a negative volume", [](auto& g) { replace_volumes(g, -1.0); }},
      {"an infinite volume", [inf](auto& g) { replace_volumes(g, inf); }},
      {"more empty volume than the cell of 1000 A^3", [](auto& g) { replace_volumes(g, 2147483650.0); }},
      {"a domain centre outside the grid", [](auto& g) {
         g.remove("centers");
         const std::int32_t centre[] = {1, 2, 64};
         g.write("centers", std::span<const std::int32_t>(centre), {1, 3});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = (dir / "cache.hdf5").string();
    append_frame_results(path, kSource, 1, frame_results(0, 5.0, false));
    // With its digest any change shows: the frame is computed again.
    damage_frame(path, false, c.damage);
    EXPECT_FALSE(read_frame_results(path, kSource, 0, 64));
  }
  // Files written before digests were kept are trusted, but not with values
  // no calculation gives (all cases but the first).
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    TempDir dir;
    const std::string path = (dir / "cache.hdf5").string();
    append_frame_results(path, kSource, 1, frame_results(0, 5.0, false));
    damage_frame(path, true, cases[i].damage);
    if (i == 0) EXPECT_EQ(read_frame_results(path, kSource, 0, 64)->domains->volumes, std::vector<double>{6.0});
    else EXPECT_THROW(read_frame_results(path, kSource, 0, 64), core::FileError);
  }
}

TEST(FrameStore, EachFrameKeepsItsOwnCell) {
  // A trajectory whose cell changes: the shared cell string on /atoms is the
  // last frame's, so each frame carries its own, under its digest.
  TempDir dir;
  const std::string path = (dir / "cache.hdf5").string();
  auto first = frame_results(0, 5.0, false);
  append_frame_results(path, kSource, 2, first);
  auto second = frame_results(1, 5.0, false);
  second.atoms = std::make_shared<core::Atoms>(first.atoms->positions, 2.8, std::vector<std::string>{"Si", "O"},
                                               "CUB 11.0");
  append_frame_results(path, kSource, 2, second);
  {
    auto file = core::h5::File::open(path, core::h5::File::Mode::ReadWrite);
    file.root().open_group("atoms").set_attribute("volume", std::string());  // damaged, or another frame's
  }
  EXPECT_EQ(read_frame_results(path, kSource, 0, 64)->atoms->volume->to_string(), "CUB 10.000000");
  EXPECT_EQ(read_frame_results(path, kSource, 1, 64)->atoms->volume->to_string(), "CUB 11.000000");

  // A file from before: no digests, no cell of the frame's own, and the shared
  // one damaged. Cavity results without a cell are refused.
  {
    auto file = core::h5::File::open(path, core::h5::File::Mode::ReadWrite);
    auto frame = file.root().open_group("atoms").open_group("frame0");
    frame.remove_attribute("volume");
    frame.remove_attribute("digest");
  }
  damage_frame(path, true, [](core::h5::Group&) {});
  EXPECT_THROW(read_frame_results(path, kSource, 0, 64), core::FileError);
}

TEST(FrameStore, AChangedMeshIsNoticedByReadersOfMeshesOnly) {
  // Summaries skip the meshes (most of a frame's bytes); their check must too.
  TempDir dir;
  const std::string path = (dir / "cache.hdf5").string();
  append_frame_results(path, kSource, 1, frame_results(0, 5.0, false));
  damage_frame(path, false, [](core::h5::Group& domains) {
    domains.remove("triangles0");
    const std::vector<double> mesh(18, 0.5);
    domains.write("triangles0", std::span<const double>(mesh), {2, 1, 3, 3});
  });
  EXPECT_FALSE(read_frame_results(path, kSource, 0, 64, true));
  const auto without_meshes = read_frame_results(path, kSource, 0, 64, false);
  ASSERT_TRUE(without_meshes);
  EXPECT_EQ(without_meshes->domains->volumes, std::vector<double>{5.0});
}

TEST(FrameStore, AtomsChangedAfterTheyWereWrittenAreNotReused) {
  TempDir dir;
  const std::string path = (dir / "cache.hdf5").string();
  append_frame_results(path, kSource, 1, frame_results(0, 5.0, false));
  {
    auto file = core::h5::File::open(path, core::h5::File::Mode::ReadWrite);
    auto frame = file.root().open_group("atoms").open_group("frame0");
    frame.remove("positions");
    const double positions[] = {0, 0, 0, 1.7, 0, 0};
    frame.write("positions", std::span<const double>(positions), {2, 3});
  }
  EXPECT_FALSE(read_frame_results(path, kSource, 0, 64));
}

}  // namespace
}  // namespace vitrel::pipeline
