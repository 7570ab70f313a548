// Updates of a results file never lose the user's work: a failed or killed
// update leaves the old file, writers wait for each other, and a file of another
// structure or an unreadable one is kept under a new name.
#include "core/results_update.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "core/errors.hpp"
#include "core/file_lock.hpp"
#include "core/stored_results.hpp"
#include "results_fixture.hpp"
#include "test_support.hpp"

namespace vitrel::core {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Directory order is unspecified, so the names are sorted to let two listings be compared. Hidden
// files such as the lock are included.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Looks for the marker inside the name, so it finds temporaries of whichever results file they
// belong to.
bool has_temporary(const fs::path& dir) {
  for (const auto& name : names_in(dir))
    if (name.find(".vitrel-tmp-") != std::string::npos) return true;
  return false;
}

// Every dataset of every file read with h5py.
bool h5py_reads(const std::vector<fs::path>& files) {
  std::string command =
      "/usr/bin/python3 -c 'import sys, h5py\n"
      "for p in sys.argv[1:]:\n"
      "    with h5py.File(p, \"r\") as f:\n"
      "        f.visititems(lambda n, o: o[()] if isinstance(o, h5py.Dataset) else None)'";
  // One interpreter takes the whole list of files; an exception on one of them ends it with a
  // non-zero status and the function returns false.
  for (const auto& file : files) command += " '" + file.string() + "'";
  return std::system(command.c_str()) == 0;
}

// The count and the lists for volumes, areas, meshes and centres grow together. The third domain
// lets a reader tell the new file from the old one by the number alone.
Domains three_domains() {
  Domains d = test::two_domains();
  d.number = 3;
  d.volumes.push_back(0.5);
  d.surface_areas.push_back(1.0);
  d.triangles.push_back(TriangleMesh{});
  d.centers.push_back({{7, 8, 9}});
  return d;
}

// Stays 0 in the parent, which installs no hook, so each forked child starts counting from 0.
int write_count = 0;
int kill_at = 0;
void kill_at_write() {
  // With kill_at = 3 two calls pass and the third kills. SIGKILL cannot be caught and runs no
  // destructors, so nothing gets the chance to tidy up. With kill_at at 0 no call matches, as the
  // count is raised first.
  if (++write_count == kill_at) ::raise(SIGKILL);
}
// Two milliseconds a write, enough to stretch a save so that several processes meet.
void slow_write() { ::usleep(2000); }

TEST(ResultsUpdate, AFailedWriteKeepsTheOldFileAndNoTemporary) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  const auto atoms = test::ten_atoms();
  test::write_full_results_file(path, atoms);
  const auto before = names_in(dir.path());
  // The callback has already removed the old group when it throws, so the old data survives only
  // if the change was made away from the file at the path. The exception itself must reach the
  // caller.
  EXPECT_THROW(update_results_file(path, atoms.get(), {"pdf"}, true,
                                   [](h5::File& f) {
                                     f.root().remove("pdf");
                                     f.root().create_group("pdf");
                                     throw std::runtime_error("disk full");
                                   }),
               std::runtime_error);
  EXPECT_EQ(names_in(dir.path()), before);
  // 0.05 is the dr that the full test file starts with.
  EXPECT_EQ(read_stored_results(path).analysis<StoredPdf>()->dr, 0.05);
}

TEST(ResultsUpdate, ReplacingAGroupCopiesTheRestExactlyAndStaysCompact) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  const auto atoms = test::ten_atoms();
  test::write_full_results_file(path, atoms);
  {
    // A member the program does not know, with an attribute, must survive too.
    auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
    auto notes = file.root().create_group("notes");
    notes.set_attribute("author", std::string("someone"));
    file.root().set_attribute("comment", std::string("kept"));
  }
  // Owner-only access is unlike what a newly created file usually gets, so the check below shows
  // that the mode was carried over.
  const auto private_file = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(path, private_file);
  save_pdf(path, *atoms, test::small_pdf(0.02));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, private_file);
  // The size is taken after one save, so that the ten that follow are compared with a file already
  // written by an update. HDF5 does not normally shrink a file when a group is deleted, so
  // replacing in place could make it grow.
  const auto size = fs::file_size(path);
  for (int k = 0; k < 10; ++k) save_pdf(path, *atoms, test::small_pdf(0.02));
  EXPECT_EQ(fs::file_size(path), size);  // no space left behind by replaced groups

  const StoredResults stored = read_stored_results(path);
  EXPECT_EQ(stored.analysis<StoredPdf>()->dr, 0.02);
  EXPECT_EQ(*stored.file->rings_guttman, (std::vector<RingIndices>{{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9}}));
  // Meshes are read on request, so this also shows that the copied file can still serve them.
  EXPECT_EQ(stored.file->domains->mesh(0).values, test::two_domains().triangles[0].values);
  EXPECT_EQ(stored.analysis<StoredTetrahedra>()->list_q, (std::vector<std::vector<double>>{{0.9, 0.5}, {0.25}}));
  EXPECT_EQ(stored.file->atoms->original_file_data->structure_text, "10\nCUB 10.0\n...");
  auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  EXPECT_EQ(file.root().open_group("notes").string_attribute("author"), "someone");
  EXPECT_EQ(file.root().string_attribute("comment"), "kept");
  // The text must stay an array of one string; a copy that turned it into a scalar would have
  // other dimensions.
  EXPECT_EQ(file.root().open_group("original_data").dims("structure_text"), h5::Dims{1});
}

TEST(ResultsUpdate, BondLengthsAreReplacedInsideTheAtomsGroup) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  const auto atoms = test::ten_atoms();
  test::write_full_results_file(path, atoms);
  // Given as O, Si and looked up below as Si, O: the order of the pair does not matter.
  atoms->set_bond_lengths(BondLengthMap{{{"O", "Si"}, 1.75}});
  replace_bond_lengths(path, *atoms);
  const StoredResults stored = read_stored_results(path);
  EXPECT_EQ(stored.file->atoms->bond_lengths->at_either("Si", "O"), 1.75);
  // Bond lengths share the atoms group with the positions, so replacing them must not take the
  // rest of that group along.
  EXPECT_EQ(stored.file->atoms->positions, atoms->positions);
  EXPECT_TRUE(stored.analysis<StoredPdf>());
}

TEST(ResultsUpdate, StaleTemporariesOfThisFileAreRemovedByTheNextUpdate) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  const auto atoms = test::ten_atoms();
  test::write_full_results_file(path, atoms);
  // A temporary is named after its results file, with a leading dot and a suffix, which is how the
  // next update knows which leftovers are its own.
  test::write_file(dir / ".glass.hdf5.vitrel-tmp-999999", "half written");
  // Locks are per results file, so holding the one for glass.hdf5 says nothing about whether a
  // writer of other.hdf5 is still at work.
  test::write_file(dir / ".other.hdf5.vitrel-tmp-999999", "another file's");
  save_pdf(path, *atoms, test::small_pdf());
  EXPECT_FALSE(fs::exists(dir / ".glass.hdf5.vitrel-tmp-999999"));
  EXPECT_TRUE(fs::exists(dir / ".other.hdf5.vitrel-tmp-999999"));
}

TEST(ResultsUpdate, ALockHeldTooLongGivesTheClearMessage) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  const auto atoms = test::ten_atoms();
  test::write_full_results_file(path, atoms);
  // Taken in the same process as the update, so the lock has to exclude a second holder there as
  // well as in other processes.
  const FileLock held(lock_path_for(path), path, std::chrono::milliseconds(0));
  UpdateOptions options;
  // A short wait keeps the test quick, yet the update must still give up with an error instead of
  // writing.
  options.lock_timeout = std::chrono::milliseconds(200);
  try {
    update_results_file(path, atoms.get(), {"pdf"}, true, [](h5::File&) {}, options);
    FAIL() << "the update did not wait for the lock";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()), path.string() + " is being written by another process");
  }
  // The lock is still held at this point, so reading must work without it, and the old group must
  // be in place.
  EXPECT_TRUE(read_stored_results(path).analysis<StoredPdf>());
}

TEST(ResultsUpdate, AFileOfAnotherStructureIsKeptUnderANewName) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  test::write_full_results_file(path, test::ten_atoms());
  const auto other = test::ten_atoms(0.5);  // seven atoms moved by half an Angstrom
  // Same path and same number of atoms, but moved positions: enough to count as another structure.
  const auto outcome = save_pdf(path, *other, test::small_pdf(0.02));
  ASSERT_TRUE(outcome.kept);
  EXPECT_EQ(outcome.kept->path, dir / "glass.previous-1.hdf5");
  EXPECT_EQ(outcome.message(path), "The results file " + path.string() +
                                       " holds another structure; it was kept as " +
                                       (dir / "glass.previous-1.hdf5").string() + " and a new one was started.");
  const StoredResults kept = read_stored_results(dir / "glass.previous-1.hdf5");
  // The file set aside keeps its rings and its old PDF; the new one holds the moved positions and
  // just the group saved now.
  EXPECT_EQ(kept.file->rings_guttman->size(), 2u);
  EXPECT_EQ(kept.analysis<StoredPdf>()->dr, 0.05);
  const StoredResults fresh = read_stored_results(path);
  EXPECT_EQ(fresh.file->atoms->positions, other->positions);
  EXPECT_EQ(fresh.analysis<StoredPdf>()->dr, 0.02);
  // Results of the old structure must not appear beside the new one, where they would be taken for
  // its own.
  EXPECT_FALSE(fresh.file->rings_guttman);
  EXPECT_FALSE(fresh.analysis<StoredTetrahedra>());

  // Another element list and then another cell: the next free numbers.
  auto renamed = test::ten_atoms();
  renamed->elements[5] = "Si";
  Atoms resized(renamed->positions, RadiiInput(2.8), renamed->elements, std::string_view("CUB 10.0"));
  EXPECT_EQ(save_pdf(path, resized, test::small_pdf()).kept->path, dir / "glass.previous-2.hdf5");
  // Differs from resized in the cell alone, edge 11 instead of 10, which is enough to start a new
  // file.
  Atoms larger(resized.positions, RadiiInput(2.8), resized.elements, std::string_view("CUB 11.0"));
  EXPECT_EQ(save_pdf(path, larger, test::small_pdf()).kept->path, dir / "glass.previous-3.hdf5");
  // Saving the same structure again moves nothing aside, so repeated saves do not pile up numbered
  // files.
  EXPECT_FALSE(save_pdf(path, larger, test::small_pdf()).kept);
}

TEST(ResultsUpdate, AStructureReadBackFromTheFileIsTheSameStructure) {
  TempDir dir;
  const auto path = dir / "face.hdf5";
  Positions p(2, 3);
  // In a periodic cell of edge 10, x = 5.0 and x = -5.0 are the same place, and the second atom
  // lies 1e-12 from a face. Rounding or folding could change such numbers, and a plain comparison
  // would then see another structure.
  p << 5.0, 0, 0, -4.999999999999, 1, 1;  // on the faces of the centred 10 A cube
  const auto atoms = std::make_shared<Atoms>(p, RadiiInput(2.8), std::vector<std::string>{"Si", "O"},
                                             std::string_view("CUB 10.0"));
  create_results_file(path, *atoms);
  const ResultsFile reread(path, ResultsFile::Mode::Read);
  EXPECT_TRUE(same_structure(reread.atoms.get(), atoms.get()));
  // The reread atoms and the original ones are both tried against the file; neither may cause it
  // to be set aside.
  EXPECT_FALSE(save_pdf(path, *reread.atoms, test::small_pdf()).kept);
  EXPECT_FALSE(create_results_file(path, *atoms).kept);
  EXPECT_TRUE(read_stored_results(path).analysis<StoredPdf>());  // creating again keeps what is there
}

TEST(ResultsUpdate, AnUnreadableFileIsKeptAndANewOneStarted) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  test::write_file(path, "not a results file\n");
  const auto atoms = test::ten_atoms();
  const auto outcome = save_pdf(path, *atoms, test::small_pdf());
  ASSERT_TRUE(outcome.kept);
  EXPECT_EQ(outcome.kept->path, dir / "glass.damaged-1.hdf5");
  // The reason carries the type and message of the underlying error, so the user can see why the
  // file was set aside.
  EXPECT_NE(outcome.kept->reason.find("cannot be read (FileError: Cannot read results."), std::string::npos);
  // The unreadable bytes are moved as they are, so something may still be recovered from them.
  EXPECT_EQ(test::read_file(dir / "glass.damaged-1.hdf5"), "not a results file\n");
  EXPECT_EQ(read_stored_results(path).file->atoms->number, 10);
}

// Five writers at once, each replacing another group, with and without a file
// to start from; every write is slowed down so that they overlap.
TEST(ResultsUpdate, ConcurrentSavesLoseNoGroup) {
  // Without a file the writers also compete to create it; the first must not have its file
  // replaced by one that holds a later writer's group alone.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "no file yet");
    TempDir dir;
    const auto path = dir / "glass.hdf5";
    const auto atoms = test::ten_atoms();
    if (existing) create_results_file(path, *atoms);
    // The pipe is a starting signal. Children block in read until no write end is open, then get 0
    // for end of file. That is why each child closes its inherited write end: with one left open,
    // none would start.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int writer = 0; writer < 5; ++writer) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(start[1]);
        char go;
        // No byte is ever sent, so anything but 0 is a failure of the pipe and gets its own exit
        // code.
        if (::read(start[0], &go, 1) != 0) ::_exit(3);
        // Set after the fork, so the slowdown applies to the child and not to the parent's own
        // writes.
        h5::set_write_hook(slow_write);
        // The child leaves through _exit on each path. Returning into the test would run the
        // TempDir destructor and delete the folder the other writers are using.
        try {
          switch (writer) {
            case 0: save_pdf(path, *atoms, test::small_pdf()); break;
            case 1: save_coordination_number(path, *atoms, {{"O"}, {2}, {1, 1, {9}}}); break;
            case 2: save_bond_angle(path, *atoms, {1, {0, 180}, {0, 2, {}}, {}}); break;
            case 3: replace_rings(path, *atoms, "rings_king", {{0, 1, 2}}); break;
            // Setting, domains and cavities go in one call, since readers refuse domains without a
            // setting.
            case 4: replace_cavities(path, *atoms, {32, {}}, test::two_domains(), std::nullopt, test::one_cavity()); break;
          }
        } catch (...) {
          ::_exit(2);
        }
        ::_exit(0);
      }
      children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);  // all writers start now
    for (const pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      // An exit code of 2 means a save threw and 3 that the start signal failed; a child killed by
      // a signal fails here too.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const StoredResults stored = read_stored_results(path);
    EXPECT_TRUE(stored.analysis<StoredPdf>());
    EXPECT_TRUE(stored.analysis<StoredCoordinationNumber>());
    EXPECT_TRUE(stored.analysis<StoredBondAngle>());
    EXPECT_TRUE(stored.file->rings_king);
    EXPECT_TRUE(stored.file->domains && stored.file->center_cavities);
    EXPECT_FALSE(has_temporary(dir.path()));
    // The exact listing also shows that no writer took another's file for a foreign or damaged one
    // and renamed it. The lock file stays behind after use.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".glass.hdf5.vitrel-lock", "glass.hdf5"}));
  }
}

// The cavity groups are replaced by a child that is killed after its k-th
// write, for every k until a child finishes: each time the file at the path is
// the old one or the complete new one, readable by the program and by h5py.
TEST(ResultsUpdate, AKilledReplacementLeavesTheOldFile) {
  TempDir dir;
  const auto path = dir / "glass.hdf5";
  const auto atoms = test::ten_atoms();
  test::write_full_results_file(path, atoms);
  std::vector<fs::path> snapshots;
  int killed_with_temporary = 0;
  bool finished = false;
  // Each round lets the child get one write further. The bound of 500 ends the loop if no child
  // ever finishes, and the check on finished then fails.
  for (int k = 1; k < 500 && !finished; ++k) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Set in the child's copy of memory; the parent keeps 0 and its later save runs undisturbed.
      kill_at = k;
      h5::set_write_hook(kill_at_write);
      try {
        replace_cavities(path, *atoms, {32, {}}, three_domains(), std::nullopt, test::one_cavity());
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit means the replacement needed fewer than k counted writes, so there are no
    // further points to kill it at.
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0);
      finished = true;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      if (has_temporary(dir.path())) ++killed_with_temporary;
    }
    const StoredResults stored = read_stored_results(path);
    const int domains = stored.file->domains->number;
    // Two domains is the old file. Three is the new one, and then the centre cavities from the
    // same call must be there as well; three without them would be a half-made replacement.
    EXPECT_TRUE(domains == 2 || (domains == 3 && stored.file->center_cavities)) << "k = " << k;
    // Groups the call does not name must be present whichever of the two files is found.
    EXPECT_TRUE(stored.analysis<StoredPdf>() && stored.analysis<StoredTetrahedra>() && stored.file->rings_guttman) << "k = " << k;
    snapshots.push_back(dir / fmt::format("snapshot-{}.hdf5", k));
    // The file at the path may change in the next round, so its state is copied now and the copies
    // are checked together after the loop. Their names lack the temporary marker and do not
    // disturb has_temporary.
    fs::copy_file(path, snapshots.back());
  }
  EXPECT_TRUE(finished);
  // Guards the test itself: if the kills had landed before or after the writing of the temporary,
  // the checks above would pass without having tested much.
  EXPECT_GT(killed_with_temporary, 10);  // killed in the middle of writing, many times
  EXPECT_EQ(read_stored_results(path).file->domains->number, 3);
  EXPECT_TRUE(h5py_reads(snapshots));
  for (const auto& snapshot : snapshots) fs::remove(snapshot);

  save_pdf(path, *atoms, test::small_pdf());  // the next update clears what killed runs left
  EXPECT_FALSE(has_temporary(dir.path()));
}

}  // namespace
}  // namespace vitrel::core
