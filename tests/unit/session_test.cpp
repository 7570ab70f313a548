// Structure sessions on real files in a temporary directory: opening a new
// structure (a results file appears beside it), reloading one with its stored
// results, cfg files with, without and with a broken element file, and a
// results file this process did not write going through the checker hook, and
// structures on a read-only share keeping their results in the user's directory.
#include "pipeline/session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "computation/pair_distribution.hpp"
#include "computation/rings.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "core/file_vetting.hpp"
#include "core/file.hpp"
#include "core/io/element_file.hpp"
#include "core/io/input_file.hpp"
#include "core/results_file.hpp"
#include "pipeline/results_location.hpp"
#include "pipeline/session_opening.hpp"
#include "read_only_folder.hpp"
#include "test_support.hpp"
#include "util/messages.hpp"

namespace vitrel::pipeline {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::read_file;
using test::TempDir;
using test::test_data;
using test::write_file;
using testing::HasSubstr;

// Opens small structures in temporary directories through open_structure and checks the returned
// Opened value, the session's contents, the files on disk and the log. A first open reads the
// structure and writes its results file; analyses are then put into the session's members and
// saved, and a second Session on the same path shows what was really stored. The fixtures vary the
// surroundings: a folder that takes no files, cfg files whose atom types need names, and a results
// file with a stubbed checker. What this process remembers about results files it wrote is shared
// between sessions, so the checker tests clear it first.
constexpr double kCutoff = 2.8;

// Two atoms 1.6 A apart in a 10 A cube: one Si-O bond.
constexpr const char* kXyz =
    "2\n"
    "CUB 10.0\n"
    "Si 0.0 0.0 0.0\n"
    "O 1.6 0.0 0.0\n";

// Sets no hooks: nobody answers element questions and no checker is supplied. It returns a fresh
// policy per call, so a test can add hooks to its own copy.
OpeningPolicy plain_policy() { return OpeningPolicy(StructureOptions(kCutoff)); }

// Opens the first frame with a reader that is gone when this returns, so the session must hold
// whatever the test looks at later. Tests of other frames call open_structure themselves with a
// frame index.
Opened open(Session& session, const fs::path& path, const OpeningPolicy& policy = plain_policy()) {
  auto reader = core::File::open(path.string());
  return open_structure(session, *reader, policy);
}

// Ignores the level of a line; tests that care whether a text was a warning look at log.warnings()
// instead.
bool logged(const LogCapture& log, const std::string& part) {
  for (const auto& [text, level] : log.lines())
    if (text.find(part) != std::string::npos) return true;
  return false;
}

TEST(Session, NewStructureGetsAResultsFileAndReloadsFromIt) {
  TempDir dir;
  const fs::path xyz = dir / "pair.xyz";
  write_file(xyz, kXyz);

  Session first;
  ASSERT_EQ(open(first, xyz), Opened::Read);
  EXPECT_EQ(first.filepath, xyz.string());
  // The frame shown to users counts from 1, while frame_index counts from 0.
  EXPECT_EQ(first.frame, 1);
  EXPECT_EQ(first.display_name(), "pair.xyz");
  ASSERT_TRUE(first.atoms);
  EXPECT_EQ(first.atoms->number, 2);
  EXPECT_EQ(first.results_path(), dir / "pair.hdf5");
  ASSERT_TRUE(fs::is_regular_file(dir / "pair.hdf5"));

  // A pdf saved through the session is there for the next session.
  computation::PDFParameters parameters;
  parameters.dr = 0.1;
  first.pdf = computation::calculate_pdf(*first.atoms, parameters);
  const core::UpdateOutcome saved = first.save_pdf();
  EXPECT_FALSE(saved.kept);

  Session second;
  // Reloaded instead of Read shows that the results file was used, and the dr of 0.1 below can
  // then only have come from the saved pdf.
  ASSERT_EQ(open(second, xyz), Opened::Reloaded);
  ASSERT_TRUE(second.atoms);
  EXPECT_EQ(second.atoms->elements, (std::vector<std::string>{"Si", "O"}));
  EXPECT_TRUE(second.version);
  ASSERT_TRUE(second.pdf);
  EXPECT_DOUBLE_EQ(second.pdf->dr, 0.1);
  EXPECT_EQ(second.pdf->r.size(), first.pdf->r.size());
  // Rings were never saved, so reloading must not invent an empty result for them.
  EXPECT_FALSE(second.ring.any());
}

// Each frame of a trajectory keeps its own results file, so saving one frame
// never sets another frame's results aside as "another structure".
TEST(Session, LaterFramesKeepTheirOwnResultsFile) {
  // Frame 0 keeps the plain name and later frames add their zero-based index. A compression suffix
  // goes together with the format suffix, but other dots stay: a.b.xyz becomes a.b, not a.
  EXPECT_EQ(core::results_path_for("/d/run.lammpstrj.xz", 0), fs::path("/d/run.hdf5"));
  EXPECT_EQ(core::results_path_for("/d/run.lammpstrj.xz", 3), fs::path("/d/run.frame3.hdf5"));
  EXPECT_EQ(core::results_path_for("/d/a.b.xyz", 12), fs::path("/d/a.b.frame12.hdf5"));
  EXPECT_THROW(core::results_path_for("/d/run.xyz", -1), core::ValueError);

  TempDir dir;
  const fs::path xyz = dir / "traj.xyz";
  // The frames differ only in the O position, 1.6 against 1.7, which is how the checks below tell
  // whose data a results file holds.
  write_file(xyz, std::string(kXyz) + "2\nCUB 10.0\nSi 0.0 0.0 0.0\nO 1.7 0.0 0.0\n");
  Session first, second;
  ASSERT_EQ(open(first, xyz), Opened::Read);
  auto reader = core::File::open(xyz.string());
  // Index 1 is the second frame: frame becomes 2, while the display name shows the index.
  ASSERT_EQ(open_structure(second, *reader, plain_policy(), util::no_progress(), 1), Opened::Read);
  EXPECT_EQ(second.frame_index, 1);
  EXPECT_EQ(second.frame, 2);
  EXPECT_EQ(second.display_name(), "traj.xyz (frame 1)");
  EXPECT_NEAR(second.atoms->positions(1, 0), 1.7, 1e-12);
  // Only looking at a frame writes nothing; its first result writes its file.
  EXPECT_FALSE(fs::exists(dir / "traj.frame1.hdf5"));
  // The later frame is saved before the first one, so a shared results file would show up as mixed
  // positions or as a file set aside.
  second.pdf = computation::calculate_pdf(*second.atoms);
  EXPECT_FALSE(second.save_pdf().kept);
  first.pdf = computation::calculate_pdf(*first.atoms);
  EXPECT_FALSE(first.save_pdf().kept);

  Session again;
  reader = core::File::open(xyz.string());
  ASSERT_EQ(open_structure(again, *reader, plain_policy(), util::no_progress(), 1), Opened::Reloaded);
  EXPECT_NEAR(again.atoms->positions(1, 0), 1.7, 1e-12);
  EXPECT_TRUE(again.pdf);
  // Reads the first frame's file directly, without a session, to show that saving the second frame
  // did not touch its atoms.
  core::ResultsFile zero(dir / "traj.hdf5", core::ResultsFile::Mode::Read);
  EXPECT_NEAR(zero.atoms->positions(1, 0), 1.6, 1e-12);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find("previous"), std::string::npos) << entry.path();
}

// Uses two sessions: one without a structure, and one with atoms but no results. Together they
// reach both kinds of refusal.
TEST(Session, SavingNeedsAStructureFileAtomsAndTheResult) {
  Session empty;
  EXPECT_EQ(empty.display_name(), "None");
  EXPECT_FALSE(empty.results_path());
  EXPECT_THROW(empty.create_results_file(), core::ValueError);

  TempDir dir;
  write_file(dir / "pair.xyz", kXyz);
  Session session;
  ASSERT_EQ(open(session, dir / "pair.xyz"), Opened::Read);
  EXPECT_THROW(session.save_rings(computation::RingType::KING), core::ValueError);

  // Each analysis of the table says what is missing, in the texts the saves always had.
  const auto message = [](const auto& save) -> std::string {
    try {
      save();
    } catch (const core::ValueError& e) {
      return e.what();
    }
    return "saved";
  };
  // The empty session lacks both structure and result, so its two rows also fix the order of the
  // checks: the missing structure is named first.
  const std::pair<std::function<core::UpdateOutcome()>, std::string> cases[] = {
      {[&] { return session.save_pdf(); }, "No pdf result to save."},
      {[&] { return session.save_coordination_number(); }, "No coordination numbers to save."},
      {[&] { return session.save_bond_angle(); }, "No bond angles to save."},
      {[&] { return session.save_tetrahedra(); }, "No tetrahedral order to save."},
      {[&] { return empty.save_pdf(); }, "No structure to save the pdf group with."},
      {[&] { return empty.save_tetrahedra(); }, "No structure to save the tetrahedra group with."},
  };
  for (const auto& [save, expected] : cases) EXPECT_EQ(message(save), expected);
}

TEST(Session, RingsOfEveryKindAndTheBondTableAreSavedInOneUpdate) {
  // Three Si atoms 2 A apart: one triangle once the Si-Si bonds reach 2.3 A.
  TempDir dir;
  write_file(dir / "triangle.xyz",
             "3\nCUB 10.0\nSi 0.0 0.0 0.0\nSi 2.0 0.0 0.0\nSi 1.0 1.7320508 0.0\n");
  Session session;
  ASSERT_EQ(open(session, dir / "triangle.xyz"), Opened::Read);
  EXPECT_THROW(session.save_ring_results(), core::ValueError);  // no rings yet
  // The sides are 2 A each (the third atom is at distance sqrt(1 + 3) = 2), so 2.3 makes all three
  // pairs bonds. It is set before the RINGs are built from these atoms.
  session.atoms->set_bond_lengths(core::BondLengthMap{{{"Si", "Si"}, 2.3}});
  // Fills two of the ring slots by hand instead of running a search; the king slot stays empty so
  // that the reload can show it is not filled in.
  for (auto* slot : {&session.ring.guttman_ring, &session.ring.primitive_ring}) {
    *slot = std::make_shared<computation::RINGs>(*session.atoms);
    (*slot)->rings.emplace_back(*session.atoms, std::vector<int>{0, 1, 2});
  }
  // The same triangle in reverse order, which must come back as 2, 1, 0: the file keeps the index
  // order as given.
  session.ring.primitive_ring->rings.emplace_back(*session.atoms, std::vector<int>{2, 1, 0});
  EXPECT_FALSE(session.save_ring_results().kept);

  Session reread;
  // Loads from the results file alone, without opening the structure file, so the atoms and the
  // bond table must both come from it.
  reread.load_results(dir / "triangle.hdf5");
  ASSERT_TRUE(reread.ring.guttman_ring && reread.ring.primitive_ring);
  EXPECT_FALSE(reread.ring.king_ring);
  EXPECT_EQ(reread.ring.guttman_ring->rings.size(), 1u);
  ASSERT_EQ(reread.ring.primitive_ring->rings.size(), 2u);
  EXPECT_EQ(reread.ring.primitive_ring->rings[1].indexes, (std::vector<int>{2, 1, 0}));
  ASSERT_TRUE(reread.atoms->bond_lengths);
  const double* si_si = reread.atoms->bond_lengths->find("Si", "Si");
  ASSERT_TRUE(si_si);
  EXPECT_DOUBLE_EQ(*si_si, 2.3);

  // A ring naming an atom the structure lacks: refused, the file untouched.
  const std::string before = read_file(dir / "triangle.hdf5");
  // Valid indexes are 0 to 2, so 7 is out of range. The guttman and primitive rings in the same
  // update are still fine, so the refusal has to come before anything is written for the byte
  // comparison to hold.
  session.ring.king_ring = std::make_shared<computation::RINGs>(*session.atoms);
  session.ring.king_ring->rings.emplace_back(*session.atoms, std::vector<int>{0, 1, 7});
  EXPECT_THROW(session.save_ring_results(), core::ValueError);
  EXPECT_EQ(read_file(dir / "triangle.hdf5"), before);
}

TEST(Session, UnreadableResultsFileOpensNothingAndIsLeftAlone) {
  TempDir dir;
  write_file(dir / "pair.xyz", kXyz);
  write_file(dir / "pair.hdf5", "not an HDF5 file");
  LogCapture log;
  Session session;
  // The structure file itself is readable, yet the open fails as a whole: the session gets neither
  // atoms nor a path, and the other file is not replaced.
  EXPECT_EQ(open(session, dir / "pair.xyz"), Opened::NotOpened);
  EXPECT_FALSE(session.atoms);
  EXPECT_FALSE(session.filepath);
  EXPECT_EQ(read_file(dir / "pair.hdf5"), "not an HDF5 file");
  EXPECT_TRUE(logged(log, "Could not load the results file"));
}

// A structure on a read-only share: its results go to the per-user results
// directory, said once, and come back from there.
class ReadOnlyShare : public testing::Test {
 protected:
  void SetUp() override {
    // The share is still writable here. Each test locks it itself, after preparing the files it
    // needs there.
    fs::create_directories(share);
    // Three Si atoms 2 A apart: room for a ring.
    write_file(xyz, "3\nCUB 10.0\nSi 0.0 0.0 0.0\nSi 2.0 0.0 0.0\nSi 1.0 1.7320508 0.0\n");
  }
  // The share's files, to show that nothing was written there.
  std::vector<std::string> share_files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(share)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order of their declaration. The same holds for share before xyz.
  TempDir dir;
  fs::path share = dir / "share";
  fs::path xyz = share / "pair.xyz";
  fs::path results_dir = dir / "results";
};

TEST_F(ReadOnlyShare, ResultsGoToTheUserResultsDirectoryAndReloadFromThere) {
  test::ReadOnlyFolder read_only(share);
  // Some accounts, such as root on Linux, can write in spite of the folder's permissions; the test
  // would then prove nothing, so it is skipped.
  if (!read_only.works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
  const fs::path kept = per_user_results_path(xyz, results_dir);
  {
    LogCapture log;
    Session session;
    // Set before opening, because opening already settles where the results file lies and writes
    // it.
    session.results_dir = results_dir;
    ASSERT_EQ(open(session, xyz), Opened::Read);
    EXPECT_EQ(session.results_path(), kept);
    EXPECT_TRUE(fs::is_regular_file(kept));
    // A line counts only if it gives both the reason and the new path, so two separate messages
    // with half of it each would not do.
    int told = 0;
    for (const auto& [text, level] : log.lines())
      if (text.find("takes no new files") != std::string::npos && text.find(kept.string()) != std::string::npos)
        ++told;
    EXPECT_EQ(told, 1);
    computation::PDFParameters parameters;
    parameters.dr = 0.1;
    session.pdf = computation::calculate_pdf(*session.atoms, parameters);
    session.save_pdf();
    // The second save goes to the same file as the pdf; the reload below expects to find both, so
    // it must not drop the earlier group.
    session.ring.guttman_ring = std::make_shared<computation::RINGs>(*session.atoms);
    session.ring.guttman_ring->rings.emplace_back(*session.atoms, std::vector<int>{0, 1, 2});
    session.save_ring_results();
  }
  EXPECT_EQ(share_files(), std::vector<std::string>{"pair.xyz"});

  Session again;
  // The reload finds the copy only with the same results directory, since its path is derived from
  // the structure path and this directory.
  again.results_dir = results_dir;
  ASSERT_EQ(open(again, xyz), Opened::Reloaded);
  ASSERT_TRUE(again.pdf);
  EXPECT_DOUBLE_EQ(again.pdf->dr, 0.1);
  ASSERT_TRUE(again.ring.guttman_ring);
  EXPECT_EQ(again.ring.guttman_ring->rings.size(), 1u);
}

TEST_F(ReadOnlyShare, ResultsFileOnTheShareIsTakenOverIntoTheUserCopy) {
  {
    // Runs while the share is still writable, so this results file lands beside the structure.
    Session writer;
    ASSERT_EQ(open(writer, xyz), Opened::Read);
    computation::PDFParameters parameters;
    parameters.dr = 0.2;
    writer.pdf = computation::calculate_pdf(*writer.atoms, parameters);
    writer.save_pdf();
  }
  // Taken before the folder is locked and the session opens, to compare the bytes afterwards.
  const std::string on_share = read_file(share / "pair.hdf5");
  test::ReadOnlyFolder read_only(share);
  if (!read_only.works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
  Session session;
  session.results_dir = results_dir;
  // No copy exists in the user's directory yet, so the pdf with dr 0.2 must come from the file on
  // the share, while results_path() already names the user's copy.
  ASSERT_EQ(open(session, xyz), Opened::Reloaded);
  ASSERT_TRUE(session.pdf);
  EXPECT_DOUBLE_EQ(session.pdf->dr, 0.2);
  EXPECT_EQ(session.results_path(), per_user_results_path(xyz, results_dir));
  EXPECT_EQ(read_file(share / "pair.hdf5"), on_share);
}

TEST_F(ReadOnlyShare, ResultsFileGivenAsInputOpensFromTheShare) {
  {
    Session writer;
    ASSERT_EQ(open(writer, xyz), Opened::Read);
  }
  test::ReadOnlyFolder read_only(share);
  if (!read_only.works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
  // The kept structure file is there already: nothing needs writing.
  const auto structure = structure_file_from_results(share / "pair.hdf5", plain_policy());
  // The returned path is the structure file on the share, which is then opened like any other;
  // from there on the results belong to the user's directory.
  ASSERT_TRUE(structure);
  EXPECT_EQ(*structure, xyz.string());
  Session session;
  session.results_dir = results_dir;
  EXPECT_EQ(open(session, *structure), Opened::Reloaded);
  EXPECT_EQ(session.results_path(), per_user_results_path(xyz, results_dir));
}

TEST_F(ReadOnlyShare, NoWritableResultsFileIsSaidAndNotClaimed) {
  // The results directory lies on the read-only share too.
  results_dir = share / "results";
  // The directory has to be made while the share still takes new entries, so this comes before
  // both locks.
  fs::create_directories(results_dir);
  test::ReadOnlyFolder read_only_results(results_dir);
  test::ReadOnlyFolder read_only(share);
  if (!read_only.works() || !read_only_results.works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
  LogCapture log;
  Session session;
  session.results_dir = results_dir;
  // A separate value from Read: the atoms are there to work with, but the caller learns that
  // nothing was stored.
  EXPECT_EQ(open(session, xyz), Opened::ReadNotSaved);
  ASSERT_TRUE(session.atoms);
  EXPECT_FALSE(fs::exists(per_user_results_path(xyz, results_dir)));
  EXPECT_TRUE(logged(log, "Could not write the results file \"" + per_user_results_path(xyz, results_dir).string()));
}

// cfg files: their atom types get symbols from the element file beside them,
// else from the caller's question.
class CfgSession : public testing::Test {
 protected:
  // Works on a copy, so the element and results files written beside it do not end up in the test
  // data.
  void SetUp() override { fs::copy_file(test_data("cube5.cfg"), cfg); }

  TempDir dir;
  fs::path cfg = dir / "cube5.cfg";
  fs::path elm = dir / "cube5.elm";
};

TEST_F(CfgSession, ElementFileNamesTheTypes) {
  // Surrounding blanks are trimmed, and the third line is left unused because the cfg has two atom
  // types. The symbols are per type, and the session spreads them over the atoms as Si, O, O.
  write_file(elm, "  Si \nO\nignored\n");
  LogCapture log;
  Session session;
  ASSERT_EQ(open(session, cfg), Opened::Read);
  EXPECT_EQ(session.atoms->elements, (std::vector<std::string>{"Si", "O", "O"}));
  EXPECT_TRUE(fs::exists(dir / "cube5.hdf5"));
  EXPECT_FALSE(logged(log, "elm file was generated")) << "read, not written";
}

TEST_F(CfgSession, WithoutElementFileTheQuestionIsAskedAndItsAnswerSaved) {
  std::vector<int> asked;
  OpeningPolicy policy = plain_policy();
  // The hook receives the number of atoms of each type and returns one symbol per type; the true
  // asks for the answer to be saved, which is what writes cube5.elm.
  policy.structure.ask_elements = [&](const ElementQuestion& question) -> std::optional<ElementAnswer> {
    asked = question.counts;
    return ElementAnswer{{"Si", "O"}, true};
  };
  LogCapture log;
  Session session;
  ASSERT_EQ(open(session, cfg, policy), Opened::Read);
  EXPECT_EQ(asked, (std::vector<int>{1, 2}));  // one Si, two O in the cfg
  EXPECT_EQ(session.atoms->elements, (std::vector<std::string>{"Si", "O", "O"}));
  EXPECT_EQ(read_file(elm), "Si\nO\n");
  EXPECT_TRUE(logged(log, "elm file was generated to save element data."));
}

TEST_F(CfgSession, AnswerWithoutAnElementPerTypeIsRefused) {
  // Covers all blank, partly blank, an unknown symbol and too few symbols. Each answer also asks
  // to be saved, so it has to be checked before the element file is written. Only the first entry
  // spells out its type, from which the type of the list is deduced.
  for (const std::vector<std::string>& answer :
       {std::vector<std::string>{"", ""}, {"Si", ""}, {"Si", "Qq"}, {"Si"}}) {
    OpeningPolicy policy = plain_policy();
    policy.structure.ask_elements = [&](const ElementQuestion&) -> std::optional<ElementAnswer> {
      return ElementAnswer{answer, true};
    };
    LogCapture log;
    Session session;
    EXPECT_EQ(open(session, cfg, policy), Opened::NotOpened);
    EXPECT_FALSE(fs::exists(elm)) << "nothing unusable is kept";
    EXPECT_FALSE(logged(log, "elm file was generated"));
  }
}

TEST_F(CfgSession, DeclinedOrUnaskableQuestionOpensNothing) {
  OpeningPolicy declining = plain_policy();
  declining.structure.ask_elements = [](const ElementQuestion&) -> std::optional<ElementAnswer> {
    return std::nullopt;
  };
  // The null pointer stands for the plain policy, which has no hook to ask. The casts give both
  // entries one type, which the braced list needs.
  for (const OpeningPolicy* policy : {static_cast<const OpeningPolicy*>(&declining), static_cast<const OpeningPolicy*>(nullptr)}) {
    LogCapture log;
    Session session;
    EXPECT_EQ(open(session, cfg, policy ? *policy : plain_policy()), Opened::NotOpened);
    EXPECT_FALSE(session.atoms);
    EXPECT_FALSE(fs::exists(dir / "cube5.hdf5"));
    EXPECT_FALSE(fs::exists(elm));
    EXPECT_TRUE(logged(log, "is not loaded"));
  }
}

// An element file that does not name an element per type (the blank lines an
// empty dialog once wrote) is ignored with a warning: the question is asked
// again and its answer replaces the file; without a question nothing opens.
TEST_F(CfgSession, ElementFileWithoutAnElementPerTypeIsIgnored) {
  // make puts the unusable element file at the given path, and problem is the start of the text
  // expected in the warning, in the question and in the final error.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* problem;  // in the warning
  };
  const Case cases[] = {
      {"blank lines", [](const fs::path& p) { write_file(p, "\n\n"); }, "cube5.elm: no element symbol for atom type 1"},
      {"too few lines", [](const fs::path& p) { write_file(p, "Si\n"); },
       "cube5.elm names 1 of the 2 atom types, one per line"},
      {"empty", [](const fs::path& p) { write_file(p, ""); }, "cube5.elm names 0 of the 2 atom types, one per line"},
      {"unknown symbol", [](const fs::path& p) { write_file(p, "Si\nQq\n"); },
       "cube5.elm: 'Qq' (atom type 2) is no element symbol"},
      {"control characters", [](const fs::path& p) { write_file(p, "Si\n\x01q\n"); },
       "cube5.elm: '\\x01q' (atom type 2) is no element symbol"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "cube5.elm: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same broken file with and without someone to ask: the first ends in a replaced file, the
    // second in no session.
    for (const bool can_ask : {true, false}) {
      // The previous round may have left a good element file, a directory or a results file. With
      // any of these in place the next round would not start from the broken file, or would reload
      // instead of reading; remove_all also copes with the directory.
      fs::remove_all(elm);
      fs::remove(dir / "cube5.hdf5");
      c.make(elm);
      bool asked = false;
      OpeningPolicy policy = plain_policy();
      if (can_ask)
        policy.structure.ask_elements = [&](const ElementQuestion& question) -> std::optional<ElementAnswer> {
          asked = true;
          // The question carries the reason why the existing file was ignored. Only the start is
          // compared, because the directory case leaves the rest of its text open.
          EXPECT_THAT(question.ignored_element_file, testing::StartsWith(c.problem));
          return ElementAnswer{{"Si", "O"}, true};
        };
      LogCapture log;
      Session session;
      bool warned = false;
      const Opened opened = open(session, cfg, policy);
      for (const auto& text : log.warnings())
        if (text.find("The element file \"" + elm.string() + "\" is ignored: " + c.problem) != std::string::npos)
          warned = true;
      EXPECT_TRUE(warned);
      if (can_ask) {
        EXPECT_TRUE(asked);
        ASSERT_EQ(opened, Opened::Read);
        EXPECT_EQ(session.atoms->elements, (std::vector<std::string>{"Si", "O", "O"}));
        // Holds for the cases where a file could be replaced; in the directory case the answer is
        // still used for the session, and only saving it fails.
        if (fs::is_regular_file(elm)) {
          EXPECT_EQ(read_file(elm), "Si\nO\n");
        } else {  // a directory cannot be replaced: said, not claimed
          EXPECT_FALSE(logged(log, "elm file was generated"));
          EXPECT_TRUE(logged(log, "The element symbols could not be saved"));
        }
      } else {
        EXPECT_EQ(opened, Opened::NotOpened);
        EXPECT_FALSE(fs::exists(dir / "cube5.hdf5"));
        // Without a question the same problem text becomes the cause of the refusal, so the user
        // sees what is wrong with the element file.
        EXPECT_TRUE(logged(log, std::string("is not loaded: FileError: Cannot read atom data. (caused by: cube5.cfg: ") +
                                    c.problem));
      }
    }
  }
}

TEST_F(CfgSession, GivenSymbolsWinOverTheElementFile) {
  // X and Y would be refused as symbols if they were used, so the open succeeds only because the
  // given ones come first.
  write_file(elm, "X\nY\n");
  OpeningPolicy policy = plain_policy();
  policy.structure.symbols = std::vector<std::string>{"Ge", "O"};
  Session session;
  ASSERT_EQ(open(session, cfg, policy), Opened::Read);
  EXPECT_EQ(session.atoms->elements, (std::vector<std::string>{"Ge", "O", "O"}));
}

// A results file written by someone else: the hook decides whether it is read.
class ForeignResultsFile : public testing::Test {
 protected:
  void SetUp() override {
    write_file(xyz, kXyz);
    auto reader = core::File::open(xyz.string());
    // Writing the file makes this process remember it as sound, and the checker would then be
    // skipped; that is why the memory is cleared right after.
    core::create_results_file(results, reader->getatoms(0));
    core::forget_sound_files();  // as if another program had written it
  }

  // Builds a policy whose checker returns a fixed outcome without starting a program. Both hooks
  // record their calls in the fixture through this, so the policy must not outlive the test.
  OpeningPolicy checked_by(util::ChildOutcome outcome) {
    OpeningPolicy policy = plain_policy();
    policy.check_results_file = [this, outcome](const fs::path& path) {
      checked.push_back(path);
      ResultsCheck check;
      check.checker = "checker";
      check.outcome = outcome;
      return check;
    };
    policy.report_damage = [this](const std::string& damage, const std::string& next) {
      reported.emplace_back(damage, next);
    };
    return policy;
  }

  TempDir dir;
  fs::path xyz = dir / "pair.xyz";
  fs::path results = dir / "pair.hdf5";
  // Filled by the hooks of checked_by. GoogleTest builds a new fixture for each test, so the
  // counts start at zero.
  std::vector<fs::path> checked;
  std::vector<std::pair<std::string, std::string>> reported;
};

TEST_F(ForeignResultsFile, SoundFileIsReloadedAndNotCheckedAgain) {
  // An exit with code 0 is the checker's way of saying that the file can be read.
  util::ChildOutcome sound;
  sound.kind = util::ChildOutcome::Kind::Exited;
  sound.exit_code = 0;
  // A checker that says "sound" does not remember the file (the real one does);
  // the session remembers what it writes.
  Session session;
  ASSERT_EQ(open(session, xyz, checked_by(sound)), Opened::Reloaded);
  EXPECT_EQ(checked, std::vector<fs::path>{results});
  // Rewrites the file from this process, which marks it as known; the count of checks therefore
  // stays at 1 on the next open.
  session.create_results_file();
  Session again;
  ASSERT_EQ(open(again, xyz, checked_by(sound)), Opened::Reloaded);
  EXPECT_EQ(checked.size(), 1u);  // written by this process since: no second check
  EXPECT_TRUE(reported.empty());
}

TEST_F(ForeignResultsFile, CrashingFileIsKeptAsideAndANewOneWritten) {
  const std::string original = read_file(results);
  util::ChildOutcome crash;
  // A checker ended by a signal means that reading the file crashed it, so the session must not
  // read the file itself.
  crash.kind = util::ChildOutcome::Kind::Signalled;
  crash.signal = 11;
  LogCapture log;
  Session session;
  // Read, not Reloaded: the structure comes from the xyz file and a fresh results file takes the
  // old name, while the old bytes move to the damaged-1 name.
  ASSERT_EQ(open(session, xyz, checked_by(crash)), Opened::Read);
  const fs::path kept = dir / "pair.damaged-1.hdf5";
  ASSERT_TRUE(fs::exists(kept));
  EXPECT_EQ(read_file(kept), original);
  EXPECT_TRUE(fs::exists(results));  // the new one
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_THAT(reported[0].first, HasSubstr("is damaged: reading it crashed"));
  EXPECT_THAT(reported[0].second, HasSubstr("kept unchanged as \"" + kept.string() + "\""));
  EXPECT_TRUE(logged(log, "is damaged"));
}

TEST_F(ForeignResultsFile, MissingCheckerReadsTheFileWithAWarning) {
  util::ChildOutcome missing;
  // No verdict is not a verdict of damage: the file is reloaded, the user is warned, and neither a
  // damage report nor a renamed copy results.
  missing.kind = util::ChildOutcome::Kind::NotStarted;
  missing.error = "No such file or directory";
  LogCapture log;
  Session session;
  ASSERT_EQ(open(session, xyz, checked_by(missing)), Opened::Reloaded);
  EXPECT_THAT(log.warnings(), testing::Contains(HasSubstr("could not be started")));
  EXPECT_TRUE(reported.empty());
}

TEST_F(ForeignResultsFile, ResultsFileGivenAsInputWritesItsStructureFileBack) {
  const std::string text = read_file(xyz);
  // With the structure file gone, its text can only come from what the results file stores, and it
  // must match byte for byte.
  fs::remove(xyz);
  util::ChildOutcome sound;
  sound.kind = util::ChildOutcome::Kind::Exited;
  sound.exit_code = 0;
  const auto structure = structure_file_from_results(results, checked_by(sound));
  ASSERT_TRUE(structure);
  EXPECT_EQ(*structure, xyz.string());
  EXPECT_EQ(read_file(xyz), text);

  util::ChildOutcome crash;
  crash.kind = util::ChildOutcome::Kind::Signalled;
  crash.signal = 11;
  // Removed again so that the last check shows the refused file wrote nothing. The stub does not
  // mark the file as known, so the second call really asks the checker again.
  fs::remove(xyz);
  EXPECT_FALSE(structure_file_from_results(results, checked_by(crash)));
  EXPECT_FALSE(fs::exists(xyz));
}

TEST(ElementFile, ReadsTrimmedFirstLinesAndWritesOnePerLine) {
  TempDir dir;
  const fs::path elm = dir / "model.elm";
  EXPECT_EQ(core::io::element_file_path((dir / "model.cfg").string()), elm.string());

  // Tabs, blanks and the carriage return of a Windows line end must all be trimmed.
  write_file(elm, " Si\t\r\nO  \nNa\n");
  EXPECT_EQ(core::io::read_element_file(elm.string(), 2), (std::vector<std::string>{"Si", "O"}));
  // The count is an upper limit: asking for 5 from three lines gives three symbols without an
  // error, and it is left to the caller to compare that with the number of types.
  EXPECT_EQ(core::io::read_element_file(elm.string(), 5), (std::vector<std::string>{"Si", "O", "Na"}));

  // The new content is shorter than the old, so a leftover third line would show that the file was
  // not fully replaced.
  core::io::write_element_file(elm.string(), {"Ge", "O"});
  EXPECT_EQ(read_file(elm), "Ge\nO\n");
  EXPECT_EQ(core::io::read_element_file(elm.string(), 2), (std::vector<std::string>{"Ge", "O"}));
  // One entry in the directory means the element file itself and no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no leftovers
}

// Reading and writing fail with FileSystemError for a directory, and so do reading a missing file
// and writing below a missing folder. The messages must name the path, so a user can find the
// culprit.
TEST(ElementFile, OnlyRegularFilesAreReadOrReplaced) {
  TempDir dir;
  const fs::path folder = dir / "folder.elm";
  fs::create_directory(folder);
  try {
    core::io::read_element_file(folder.string(), 2);
    ADD_FAILURE() << "read a directory";
  } catch (const core::FileSystemError& e) {
    EXPECT_THAT(e.what(), HasSubstr(folder.string()));
  }
  try {
    core::io::write_element_file(folder.string(), {"Si"});
    ADD_FAILURE() << "replaced a directory";
  } catch (const core::FileSystemError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot write " + folder.string()));
  }
  // The failed write must leave the directory in place, not remove it to make room for the file.
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_THROW(core::io::read_element_file((dir / "missing.elm").string(), 2), core::FileSystemError);
  EXPECT_THROW(core::io::write_element_file((dir / "no" / "such.elm").string(), {"Si"}), core::FileSystemError);
}

}  // namespace
}  // namespace vitrel::pipeline
