// The gate before untrusted HDF5 reads: what it remembers as sound, the names
// damaged files are kept under, and the child-process vetting with real
// (scripted) checkers.
#include <fcntl.h>
#include <sys/stat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/file_vetting.hpp"
#include "pipeline/results_file_check.hpp"
#include "test_support.hpp"
#include "util/logger.hpp"

namespace vitrel {
namespace {

namespace fs = std::filesystem;
using core::VettedKind;
using test::TempDir;
using test::write_file;
using testing::HasSubstr;

// Sets a file's modification time (and so its change time to now).
void set_modified(const fs::path& path, const timespec& when) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value. A failed ASSERT here leaves only this helper, and the calling test goes on.
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec modified_of(const fs::path& path) {
  struct stat s {};
  ::stat(path.c_str(), &s);
  // Keeps the nanoseconds, so a time that is read here and set back later is exactly the same.
  return s.st_mtim;
}

TEST(FileVetting, ASoundFileIsKnownUntilItIsAnotherFileOrChanges) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& file, const fs::path& dir)> change;
    bool still_known;
  };
  // Each change defeats a simpler test of identity. Size alone catches "grown", but the next two
  // keep both size and modification time.
  const std::vector<Case> cases = {
      {"unchanged", [](const fs::path&, const fs::path&) {}, true},
      {"grown", [](const fs::path& f, const fs::path&) { std::ofstream(f, std::ios::app) << "x"; }, false},
      {"same size rewritten, time set back", [](const fs::path& f, const fs::path&) {
         // "DAMAGED!" and "contents" are both 8 bytes, and the old modification time is put back.
         // Apart from the content, the change time is what still differs, as utimensat cannot set
         // it back.
         const timespec before = modified_of(f);
         write_file(f, "DAMAGED!");
         set_modified(f, before);
       }, false},
      {"replaced by another file of the same size and time", [](const fs::path& f, const fs::path& d) {
         // The other file gets the same 8 bytes and the same modification time, then takes over
         // the name by rename. The path now leads to a different file, so what was remembered must
         // not carry over.
         write_file(d / "other.hdf5", "contents");
         set_modified(d / "other.hdf5", modified_of(f));
         fs::rename(d / "other.hdf5", f);
       }, false},
      {"removed", [](const fs::path& f, const fs::path&) { fs::remove(f); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each row, so the first check below starts from a file nobody has
    // remembered.
    TempDir dir;
    const fs::path file = dir / "model.hdf5";
    write_file(file, "contents");
    EXPECT_FALSE(core::known_sound_file(file));
    core::remember_sound_file(file);
    EXPECT_TRUE(core::known_sound_file(file));
    c.change(file, dir.path());
    // For the removed file the answer must be a plain false, not an exception.
    EXPECT_EQ(core::known_sound_file(file), c.still_known);
  }
}

TEST(FileVetting, TheVetterIsAskedOnlyAboutFilesNotKnownSound) {
  TempDir dir;
  const fs::path file = dir / "model.hdf5";
  write_file(file, "contents");
  core::vet_before_reading(file, VettedKind::Results);  // no vetter: read as it is

  std::vector<std::pair<fs::path, VettedKind>> asked;
  // The vetter holds a reference to `asked`, so it must be replaced before that vector goes out of
  // scope.
  core::set_file_vetter([&](const fs::path& p, VettedKind kind) { asked.emplace_back(p, kind); });
  core::vet_before_reading(file, VettedKind::DiscretizationCache);
  core::vet_before_reading(file, VettedKind::Results);
  ASSERT_EQ(asked.size(), 2u);  // this vetter does not remember; the real one does
  EXPECT_EQ(asked[0].second, VettedKind::DiscretizationCache);
  core::remember_sound_file(file);
  // The count stays at 2: a remembered file is not shown to the vetter again.
  core::vet_before_reading(file, VettedKind::Results);
  EXPECT_EQ(asked.size(), 2u);

  core::set_file_vetter([](const fs::path& p, VettedKind) { throw core::DamagedFileError(p, "crashed"); });
  write_file(dir / "other.hdf5", "x");
  // Thrown as DamagedFileError and expected as FileError, so callers that handle ordinary read
  // errors catch a refused file too.
  EXPECT_THROW(core::vet_before_reading(dir / "other.hdf5", VettedKind::Results), core::FileError);
  // The vetter is shared by the whole process; left in place, this one would refuse files in later
  // tests.
  core::set_file_vetter(nullptr);
}

TEST(FileVetting, DamagedFilesAreKeptUnderTheFirstFreeNumber) {
  TempDir dir;
  // The number goes before the extension, so the kept file still has its format's extension;
  // without an extension it goes at the end.
  EXPECT_EQ(core::damaged_file_name(dir / "model.hdf5"), dir / "model.damaged-1.hdf5");
  EXPECT_EQ(core::damaged_file_name(dir / "cache"), dir / "cache.damaged-1");
  write_file(dir / "model.damaged-1.hdf5", "");
  fs::create_symlink(dir / "nowhere", dir / "model.damaged-2.hdf5");  // a dangling link takes its name too
  // Numbers 1 and 2 are taken, so 3 is the first free one. The function only proposes a name and
  // creates nothing, which is why the next line gets 3 again.
  EXPECT_EQ(core::damaged_file_name(dir / "model.hdf5"), dir / "model.damaged-3.hdf5");
  EXPECT_EQ(pipeline::damaged_file_name((dir / "model.hdf5").string()), (dir / "model.damaged-3.hdf5").string());
}

// A checker that is a shell script: it writes its arguments beside itself, then does `body`.
std::string script_checker(const TempDir& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  // "$0" is the path the script was started by, so its arguments end up in a file named after the
  // checker plus ".args". They are written before `body`, so they are there even if the script
  // then kills itself.
  write_file(path, "#!/bin/sh\necho \"$@\" > \"$0.args\"\n" + body + "\n");
  // A newly written file is not executable; without this the checker could not be started.
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

TEST(FileVetting, TheChildsOutcomeDecides) {
  struct Case {
    const char* body;
    bool sound;
    const char* told;  // in the DamagedFileError
  };
  // "$$" is the shell's own process id, so the second script ends itself by SIGSEGV, which is
  // signal 11. The third exits normally with status 1, and what it printed has to reach the error
  // text.
  const std::vector<Case> cases = {
      {"exit 0", true, ""},
      {"kill -SEGV $$", false, "crashed (signal 11"},
      {"echo 'FileError: Cannot read results. (caused by: bad heap)'; exit 1", false, "bad heap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    TempDir dir;
    const fs::path file = dir / "model.hdf5";
    write_file(file, "contents");
    const std::string checker = script_checker(dir, "checker", c.body);
    if (c.sound) {
      EXPECT_NO_THROW(pipeline::vet_file(file, VettedKind::Results, checker));
      // vet_file remembers a sound file itself, so the next read needs no child process.
      EXPECT_TRUE(core::known_sound_file(file));
    } else {
      try {
        pipeline::vet_file(file, VettedKind::Results, checker);
        ADD_FAILURE() << "not refused";
      } catch (const core::DamagedFileError& e) {
        EXPECT_EQ(e.path, file);
        EXPECT_THAT(e.what(), HasSubstr(file.string()));
        EXPECT_THAT(e.what(), HasSubstr(c.told));
      }
      // A refused file must not be remembered, or the next read would go ahead unchecked.
      EXPECT_FALSE(core::known_sound_file(file));
    }
    // Checked for every outcome: it proves the child was run, and with which arguments.
    EXPECT_EQ(test::read_file(checker + ".args"), "vet results " + file.string() + "\n");
  }
}

TEST(FileVetting, ACacheIsCheckedAsACache) {
  TempDir dir;
  write_file(dir / "cache.hdf5", "contents");
  const std::string checker = script_checker(dir, "checker", "exit 0");
  pipeline::vet_file(dir / "cache.hdf5", VettedKind::DiscretizationCache, checker);
  // The kind of file decides the second argument: "discretization" here, "results" in the test
  // above.
  EXPECT_EQ(test::read_file(checker + ".args"), "vet discretization " + (dir / "cache.hdf5").string() + "\n");
}

TEST(FileVetting, WithoutACheckerFilesPassWithOneWarning) {
  TempDir dir;
  write_file(dir / "a.hdf5", "a");
  write_file(dir / "b.hdf5", "b");
  std::ostringstream log;
  auto& logger = util::get_logger("pipeline.vetting");
  // Both calls below share this logger, so one stream collects the warnings of both.
  logger.setstream("test", &log, util::WARNING);
  const std::string missing = (dir / "no-such-checker").string();
  EXPECT_NO_THROW(pipeline::vet_file(dir / "a.hdf5", VettedKind::Results, missing));
  EXPECT_NO_THROW(pipeline::vet_file(dir / "b.hdf5", VettedKind::Results, missing));
  // The logger outlives `log`, so the stream is taken off, by giving no level, before the test
  // ends.
  logger.setstream("test", &log, std::nullopt);
  EXPECT_THAT(log.str(), HasSubstr("could not be started"));
  EXPECT_THAT(log.str(), HasSubstr("a.hdf5"));
  EXPECT_THAT(log.str(), testing::Not(HasSubstr("b.hdf5")));  // said once
  EXPECT_FALSE(core::known_sound_file(dir / "a.hdf5"));  // not vetted, so not remembered
}

TEST(FileVetting, TheCheckerIsTheFirstExecutableCandidateOrTheEnvironmentsChoice) {
  TempDir dir;
  // Exists but is not executable, so it must be passed over like a missing file.
  write_file(dir / "plain", "");
  const std::string runnable = script_checker(dir, "runnable", "exit 0");
  ::unsetenv("VITREL_CLI");
  EXPECT_EQ(pipeline::find_checker({"", (dir / "absent").string(), (dir / "plain").string(), runnable}), runnable);
  EXPECT_EQ(pipeline::find_checker({(dir / "absent").string()}), "");
  ::setenv("VITREL_CLI", "/opt/chosen/vitrel-cli", 1);
  // The test never creates this path: the environment's choice is returned as it stands, ahead of
  // a candidate that could be run.
  EXPECT_EQ(pipeline::find_checker({runnable}), "/opt/chosen/vitrel-cli");
  ::unsetenv("VITREL_CLI");
}

}  // namespace
}  // namespace vitrel
