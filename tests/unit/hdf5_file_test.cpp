/*
 * Exports small xyz texts to HDF5, adds analysis results and reopens the files through new
 * HDF5File objects, so that what is compared has come back from disk. The frame-group tests go one
 * level lower and store atoms directly in h5 groups. For the error cases a file is missing, is not
 * HDF5, is empty, or has one member altered through the h5 layer before HDF5File reads it. Handles
 * opened for writing sit in inner blocks where a later step reopens the same file, because the
 * data must be written and the file closed first.
 */
#include "core/io/hdf5_file.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/atoms_hdf5.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using namespace vitrel::core::io;
using vitrel::test::TempDir;
using vitrel::test::write_file;

namespace {

// The frames differ in z (0 and 1), which tells them apart after reading. The comment line of the
// second is empty, so it brings no cell of its own.
const char* two_frames =
    "2\nCUB 10.0\nSi 0 0 0\nO 1.6 0 0\n"
    "2\n\nSi 0 0 1\nO 1.6 0 1\n";

// The per-domain vectors run in parallel and must hold as many entries as `number` says, here one.
// The day is the part that varies, so a timestamp shows which call produced the results.
Domains one_domain(int day) {
  Domains d;
  d.timestamp = {2024, 1, day, 3, 4, 5, 0};
  d.number = 1;
  d.volumes = {4.0};
  d.surface_areas = {8.0};
  d.triangles = {TriangleMesh{}};
  d.centers = {{{1, 1, 1}}};
  return d;
}

}  // namespace

TEST(HDF5File, ExportOfAStructureKeepsEveryFrame) {
  TempDir dir;
  write_file(dir / "model.xyz", two_frames);
  auto file = HDF5File::fromInputFile((dir / "model.hdf5").string(), (dir / "model.xyz").string());
  EXPECT_EQ(file->result_info().num_frames, 2);
  EXPECT_EQ(file->result_info().volumestr, "CUB 10.0");

  // A second object on the same path has to take its frame count from the file, not from the
  // memory of the exporting one.
  HDF5File reread((dir / "model.hdf5").string());
  EXPECT_EQ(reread.info().num_frames, 2);
  // Frames count from 0: index 1 is the second and last, and index 2 gives the IndexError checked
  // below.
  const Atoms frame1 = reread.getatoms(1);
  EXPECT_EQ(frame1.number, 2);
  EXPECT_EQ(frame1.elements, (std::vector<std::string>{"Si", "O"}));
  EXPECT_DOUBLE_EQ(frame1.positions(0, 2), 1.0);
  // The cell comes from the first frame, since the second has none. It is printed from the parsed
  // number with six decimals, whereas `volumestr` keeps the source text "CUB 10.0".
  EXPECT_EQ(frame1.volume->to_string(), "CUB 10.000000");
  EXPECT_THROW(reread.getatoms(2), IndexError);
  EXPECT_FALSE(reread.getresults(0, 64));  // no domains recorded yet

  // Opened through the facade like any structure file.
  auto opened = File::open((dir / "model.hdf5").string());
  EXPECT_EQ(opened->info().num_frames, 2);
  EXPECT_TRUE(File::exists((dir / "model.hdf5").string()));
}

TEST(HDF5File, AddedResultsAreRecordedAndReadBack) {
  TempDir dir;
  write_file(dir / "model.xyz", two_frames);
  auto file = HDF5File::fromInputFile((dir / "model.hdf5").string(), (dir / "model.xyz").string());
  // Taken from frame 1 of the source, to agree with the frame index 1 passed to Results in the
  // next statement.
  auto atoms = std::make_shared<Atoms>(File::open((dir / "model.xyz").string())->getatoms(1));
  Results results((dir / "model.xyz").string(), 1, 32, atoms, one_domain(7));
  Cavities surface;
  surface.number = 1;
  surface.volumes = {3.0};
  surface.surface_areas = {6.0};
  surface.triangles = {TriangleMesh{}};
  // One cavity made of domain 0. The entries are indexes into the domains, so with one domain 0 is
  // the sole valid value.
  surface.multicavities = {{0}};
  results.surface_cavities = surface;
  file->addresults(results);

  HDF5File reread((dir / "model.hdf5").string());
  auto& info = reread.result_info();
  ASSERT_TRUE(info.contains(32));
  // One entry per frame: "X" stands for frame 0, which has no results at this resolution, and
  // frame 1 shows its timestamp with the day first.
  EXPECT_EQ(info[32].domains.prettystrings(), (std::vector<std::string>{"X", "07.01.2024 03:04:05"}));
  // A frame without results gives an empty value, not an exception, even though the resolution
  // itself is known.
  EXPECT_FALSE(reread.getresults(0, 32));
  auto back = reread.getresults(1, 32);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->filepath, (dir / "model.xyz").string());
  ASSERT_TRUE(back->domains && back->surface_cavities);
  EXPECT_FALSE(back->center_cavities);
  EXPECT_EQ(back->domains->volumes, std::vector<double>{4.0});
  EXPECT_EQ(back->surface_cavities->multicavities, (std::vector<std::vector<std::int32_t>>{{0}}));
  EXPECT_EQ(back->atoms->number, 2);
}

TEST(HDF5File, MissingOrForeignFilesGiveTheirErrors) {
  TempDir dir;
  // Construction succeeds without a file; the error comes with the first read.
  HDF5File missing((dir / "none.hdf5").string());
  testing::internal::CaptureStdout();
  EXPECT_THROW(missing.readatoms(0), FileSystemError);
  EXPECT_THROW(missing.readinfo(), FileSystemError);
  testing::internal::GetCapturedStdout();
  EXPECT_THROW(File::open((dir / "none.hdf5").string()), FileSystemError);

  write_file(dir / "text.hdf5", "plain text");
  HDF5File text((dir / "text.hdf5").string());
  try {
    text.readinfo();
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(e.message(), "Cannot read file info.");
  }
  { auto f = h5::File::create(dir / "empty.hdf5"); }
  // This is a valid HDF5 file without an info group, so it fails with a different message than the
  // text file above.
  HDF5File empty((dir / "empty.hdf5").string());
  try {
    empty.readinfo();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No File Info in this file and the source file.");
  }
}

TEST(AtomsFrameGroup, PlaceholderElementsAreNotWrittenAndCannotBeRead) {
  TempDir dir;
  auto file = h5::File::create(dir / "f.hdf5");
  auto parent = file.root().create_group("atoms");
  auto frame = parent.create_group("frame0");
  Positions p(1, 3);
  p << 0, 0, 0;
  // The shape must multiply up to the length of the span: 1 x 3 = 3 values.
  frame.write("positions", std::span<const double>(p.data(), 3), {1, 3});
  const std::vector<double> radii{2.8};
  frame.write("radii", std::span<const double>(radii), {1});
  parent.set_attribute("volume", std::string("CUB 10.0"));
  // No 'elements' dataset was written. The read first prints the notice about the default and then
  // still throws, so the output is captured around the throwing call and searched afterwards.
  testing::internal::CaptureStdout();
  EXPECT_THROW(atoms_from_frame_group(frame, &parent), KeyError);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Dataset 'elements' not found. Using 'atom' as default value"),
            std::string::npos);
}

TEST(AtomsFrameGroup, MembersWriteAndReadAFrameWithTheCellOnTheParent) {
  TempDir dir;
  Positions p(2, 3);
  p << 1, 2, 3, -1, 0, 4.5;
  Atoms atoms(p, RadiiInput(std::vector<double>{1.5, 2.0}), {"Si", "O"}, std::string_view("ORT 10 11 12"));
  atoms.set_bond_lengths(BondLengthMap{{{"O", "Si"}, 1.9}});
  {
    // The block ends the life of the writing handle before the file is opened again read-only.
    auto file = h5::File::create(dir / "f.hdf5");
    auto frame = file.root().create_group("atoms").create_group("frame3");
    atoms.tohdf(frame);
  }
  auto file = h5::File::open(dir / "f.hdf5", h5::File::Mode::ReadOnly);
  // `tohdf` was given the frame group alone, yet the cell is stored on its parent, where the
  // frames of a structure share it.
  EXPECT_EQ(file.root().open_group("atoms").string_attribute("volume"), "ORT 10.000000 11.000000 12.000000");
  const Atoms back(file.root().open_group("atoms").open_group("frame3"));
  EXPECT_EQ(back.positions, atoms.positions);
  EXPECT_EQ(back.radii(), atoms.radii());
  EXPECT_EQ(back.elements, atoms.elements);
  EXPECT_EQ(back.volume->to_string(), "ORT 10.000000 11.000000 12.000000");
  // Stored under the pair O, Si and looked up as Si, O: the order of the symbols does not matter
  // here.
  EXPECT_EQ(back.bond_lengths->at_either("Si", "O"), 1.9);
}

// A fresh object on an existing file has not read the info yet: adding results
// must keep the frame count, the cell string and the source file.
TEST(HDF5File, AddingResultsFromAFreshObjectKeepsTheInfo) {
  TempDir dir;
  write_file(dir / "model.xyz", two_frames);
  HDF5File::fromInputFile((dir / "model.hdf5").string(), (dir / "model.xyz").string());
  {
    HDF5File fresh((dir / "model.hdf5").string());
    auto atoms = std::make_shared<Atoms>(File::open((dir / "model.xyz").string())->getatoms(0));
    fresh.addresults(Results((dir / "model.xyz").string(), 0, 64, atoms, one_domain(9)));
  }
  // Read through the h5 layer, so the stored attributes are checked without HDF5File in between.
  auto file = h5::File::open(dir / "model.hdf5", h5::File::Mode::ReadOnly);
  const auto info = file.root().open_group("info");
  EXPECT_EQ(info.integer_attribute("num_frames"), 2);
  EXPECT_EQ(info.string_attribute("volume"), "CUB 10.0");
  EXPECT_EQ(info.string_attribute("sourcefile"), (dir / "model.xyz").string());
  // The stored form has the year first and an empty string for a frame without results;
  // `prettystrings` turns these into the day-first date and "X".
  EXPECT_EQ(info.open_group("resolution64").read_strings("domains").data,
            (std::vector<std::string>{"2024-01-09 03:04:05", ""}));
}

// The frame-wise file is read with the same distrust as the results file.
TEST(HDF5File, DamagedMembersGiveTheOperationsError) {
  TempDir dir;
  write_file(dir / "model.xyz", two_frames);
  const auto path = dir / "model.hdf5";
  auto made = HDF5File::fromInputFile(path.string(), (dir / "model.xyz").string());
  auto atoms = std::make_shared<Atoms>(File::open((dir / "model.xyz").string())->getatoms(0));
  Results results((dir / "model.xyz").string(), 0, 64, atoms, one_domain(9));
  Cavities surface;
  surface.number = 1;
  surface.volumes = {1.0};
  surface.surface_areas = {2.0};
  surface.multicavities = {{0}};
  results.surface_cavities = surface;
  made->addresults(results);
  const auto sound = dir / "sound.hdf5";
  // Kept aside before any damage, as the starting point of each case.
  std::filesystem::copy_file(path, sound);

  // `damage` alters one member of the open file and `read` runs the operation that should notice.
  // `message` must match exactly, while `cause` need only occur within the longer text.
  struct Case {
    const char* what;
    std::function<void(h5::Group&)> damage;
    std::function<void(HDF5File&)> read;
    const char* message;
    const char* cause;
  };
  const auto read_info = [](HDF5File& f) { f.readinfo(); };
  const auto read_atoms = [](HDF5File& f) { f.readatoms(0); };
  const auto read_results = [](HDF5File& f) { f.readresults(0, 64); };
  const std::vector<Case> cases{
      {"timestamps for fewer frames",
       [](h5::Group& root) {
         // The structure has two frames, so the dataset must have two entries; it is replaced by
         // one with a single entry.
         auto g = root.open_group("info").open_group("resolution64");
         g.remove("surface_cavities");
         g.write("surface_cavities", std::vector<std::string>{""}, {1});
       },
       read_info, "Cannot read file info.", "'/info/resolution64/surface_cavities' has the shape (1) where (2)"},
      {"a negative frame count",
       [](h5::Group& root) { root.open_group("info").set_attribute("num_frames", std::int64_t{-1}); }, read_info,
       "Cannot read file info.", "'num_frames' of '/info' is -1"},
      {"positions of another shape",
       [](h5::Group& root) {
         // Four values do fill a 2 x 2 shape, so the write succeeds and the fault shows up only
         // when the reader asks for three columns.
         auto g = root.open_group("atoms").open_group("frame0");
         g.remove("positions");
         g.write("positions", std::span<const double>(std::vector<double>(4)), {2, 2});
       },
       read_atoms, "Cannot read atom data.", "where (any, 3) is expected"},
      {"a cell string that does not parse",
       [](h5::Group& root) { root.open_group("atoms").set_attribute("volume", std::string("CUB ten")); }, read_atoms,
       "Cannot read atom data.", "the cell string 'CUB ten'"},
      {"a cavity of a domain that does not exist",
       [](h5::Group& root) {
         // The results hold one domain, which makes 0 ... 0 the valid range, and index 3 falls
         // outside it.
         auto g = root.open_group("results/frame0/resolution64/surface_cavities");
         g.remove("multicavities0");
         const std::vector<std::int32_t> members{3};
         g.write("multicavities0", std::span<const std::int32_t>(members), {1});
       },
       read_results, "Cannot read results.", "a domain index of a cavity is 3, outside 0 ... 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the sound file so that damage does not add up from case to case. Without the
    // overwrite option the copy would fail, because the target exists.
    std::filesystem::copy_file(sound, path, std::filesystem::copy_options::overwrite_existing);
    {
      auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
      c.damage(file.root());
    }
    // A new object for each case, so nothing read earlier can stand in for the damaged data.
    HDF5File fresh(path.string());
    try {
      c.read(fresh);
      ADD_FAILURE() << "the file was read";
    } catch (const FileError& e) {
      EXPECT_EQ(e.message(), c.message);
      // Stops here if there is no cause, because the next statement dereferences it.
      ASSERT_TRUE(e.cause());
      EXPECT_NE(e.cause()->find(c.cause), std::string::npos) << *e.cause();
    }
  }
}
