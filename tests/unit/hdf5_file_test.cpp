#include "core/io/hdf5_file.hpp"

#include <gtest/gtest.h>

#include "core/atoms_hdf5.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using namespace vitrel::core::io;
using vitrel::test::TempDir;
using vitrel::test::write_file;

namespace {

const char* two_frames =
    "2\nCUB 10.0\nSi 0 0 0\nO 1.6 0 0\n"
    "2\n\nSi 0 0 1\nO 1.6 0 1\n";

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

  HDF5File reread((dir / "model.hdf5").string());
  EXPECT_EQ(reread.info().num_frames, 2);
  const Atoms frame1 = reread.getatoms(1);
  EXPECT_EQ(frame1.number, 2);
  EXPECT_EQ(frame1.elements, (std::vector<std::string>{"Si", "O"}));
  EXPECT_DOUBLE_EQ(frame1.positions(0, 2), 1.0);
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
  auto atoms = std::make_shared<Atoms>(File::open((dir / "model.xyz").string())->getatoms(1));
  Results results((dir / "model.xyz").string(), 1, 32, atoms, one_domain(7));
  Cavities surface;
  surface.number = 1;
  surface.volumes = {3.0};
  surface.surface_areas = {6.0};
  surface.triangles = {TriangleMesh{}};
  surface.multicavities = {{0}};
  results.surface_cavities = surface;
  file->addresults(results);

  HDF5File reread((dir / "model.hdf5").string());
  auto& info = reread.result_info();
  ASSERT_TRUE(info.contains(32));
  EXPECT_EQ(info[32].domains.prettystrings(), (std::vector<std::string>{"X", "07.01.2024 03:04:05"}));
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
  frame.write("positions", std::span<const double>(p.data(), 3), {1, 3});
  const std::vector<double> radii{2.8};
  frame.write("radii", std::span<const double>(radii), {1});
  parent.set_attribute("volume", std::string("CUB 10.0"));
  testing::internal::CaptureStdout();
  EXPECT_THROW(atoms_from_frame_group(frame, &parent), KeyError);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Dataset 'elements' not found. Using 'atom' as default value"),
            std::string::npos);
}

TEST(AtomsFrameGroup, MembersWriteAndReadAFrameWithTheCellOnTheParent) {
  TempDir dir;
  Positions p(2, 3);
  p << 1, 2, 3, -1, 0, 4.5;
  Atoms atoms(p, RadiiSpec(std::vector<double>{1.5, 2.0}), {"Si", "O"}, std::string_view("ORT 10 11 12"));
  atoms.set_bond_lengths(BondLengthMap{{{"O", "Si"}, 1.9}});
  {
    auto file = h5::File::create(dir / "f.hdf5");
    auto frame = file.root().create_group("atoms").create_group("frame3");
    atoms.tohdf(frame);
  }
  auto file = h5::File::open(dir / "f.hdf5", h5::File::Mode::ReadOnly);
  EXPECT_EQ(file.root().open_group("atoms").string_attribute("volume"), "ORT 10.000000 11.000000 12.000000");
  const Atoms back(file.root().open_group("atoms").open_group("frame3"));
  EXPECT_EQ(back.positions, atoms.positions);
  EXPECT_EQ(back.radii(), atoms.radii());
  EXPECT_EQ(back.elements, atoms.elements);
  EXPECT_EQ(back.volume->to_string(), "ORT 10.000000 11.000000 12.000000");
  EXPECT_EQ(back.bond_lengths->at_either("Si", "O"), 1.9);
}
