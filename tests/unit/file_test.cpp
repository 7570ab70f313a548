// The file facade, the placeholder model, and every reader on broken input.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/cfg_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::test::read_file;
using vitrel::test::TempDir;
using vitrel::test::test_data;
using vitrel::test::write_file;

TEST(File, TypesAndOpen) {
  std::vector<std::string> keys;
  for (const auto& [key, factory] : File::types()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"cfg", "cif", "exyz", "hdf5", "xyz"}));

  auto reader = File::open(test_data("cube10_three_atoms.xyz").string());
  EXPECT_EQ(reader->format(), "xyz");
  EXPECT_EQ(File::open(test_data("cube5.cfg").string())->format(), "cfg");
  EXPECT_EQ(File::open(test_data("alpha_quartz.cif").string())->format(), "cif");
  EXPECT_EQ(File::open(test_data("nacl.exyz").string())->format(), "exyz");

  TempDir dir;
  write_file(dir / "model.XYZ", "1\nCUB 5\nSi 0 0 0\n");
  for (const std::string& path : {(dir / "model.XYZ").string(), std::string("/data/run.1/model"), std::string("noext")}) {
    SCOPED_TRACE(path);
    try {
      File::open(path);
      FAIL() << "opened";
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), "Unknown file format");
    }
  }
  try {
    File::open((dir / "missing.xyz").string());
    FAIL() << "opened a missing file";
  } catch (const FileSystemError& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "missing.xyz").string()), std::string::npos) << e.what();
  }
  EXPECT_THROW(File::open(dir.path().string() + "/"), ValueError);
  std::filesystem::create_directory(dir / "folder.xyz");
  EXPECT_THROW(File::open((dir / "folder.xyz").string()), FileSystemError);
}

TEST(File, ExistsAndListdir) {
  TempDir dir;
  for (const char* name : {"a.cfg", "a.txt", "b.xyz", "c.XYZ", "d.cif", "noext"}) write_file(dir / name, "x");
  std::filesystem::create_directory(dir / "sub.xyz");
  EXPECT_TRUE(File::exists((dir / "a.cfg").string()));
  EXPECT_FALSE(File::exists((dir / "a.txt").string()));
  EXPECT_FALSE(File::exists((dir / "c.XYZ").string()));
  EXPECT_FALSE(File::exists((dir / "sub.xyz").string()));
  EXPECT_FALSE(File::exists((dir / "gone.xyz").string()));
  EXPECT_EQ(File::listdir(dir.path().string()), (std::vector<std::string>{"a.cfg", "b.xyz", "d.cif"}));
  EXPECT_THROW(File::listdir((dir / "nowhere").string()), FileSystemError);
}

TEST(File, RelativePathsResolveAgainstStartDirectory) {
  const auto cwd = std::filesystem::current_path();
  EXPECT_EQ(io::InputFile::get_abspath("x/../model.xyz"), (cwd / "model.xyz").string());
  EXPECT_EQ(io::InputFile::get_abspath("/a/./b/../c.cfg"), "/a/c.cfg");
}

TEST(File, NewFileIsOneHydrogenInBigCube) {
  auto model = File::new_file("/nowhere/new.xyz");
  EXPECT_EQ(model->info().num_frames, 1);
  EXPECT_EQ(model->info().volumestr, "CUB 1000.000000");
  Atoms atoms = model->getatoms(0);
  ASSERT_EQ(atoms.number, 1);
  EXPECT_EQ(atoms.elements[0], "H");
  EXPECT_TRUE(atoms.positions.row(0).isZero());
  EXPECT_THROW(model->getatoms(1), IndexError);
}

TEST(FileInfo, VolumeParsedOnceAndReparsedWhenTextChanges) {
  FileInfo info;
  EXPECT_EQ(info.volume(), nullptr);
  info.volumestr = "CUB 10";
  CellPtr first = info.volume();
  ASSERT_TRUE(first);
  EXPECT_EQ(info.volume(), first);  // kept
  info.volumestr = "ORT 1 2 3";
  EXPECT_EQ(info.volume()->shape(), CellShape::Orthorhombic);
  info.volumestr = "HEX 17";  // unparsable: every access parses again and prints
  testing::internal::CaptureStdout();
  EXPECT_EQ(info.volume(), nullptr);
  EXPECT_EQ(info.volume(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Not found volume type : volumes.fromstring\nNot found volume type : volumes.fromstring\n");
}

// Broken files of every format: each gives its documented error, never a
// crash or a hang.
namespace {

enum class Expect { FileErrorInfo, FileErrorAtoms, Index, Conversion, Key };

struct Malformed {
  const char* name;
  const char* file;
  std::string text;
  Expect expect;
};

std::string cfg_header(const std::string& molecules, const std::string& types, const std::string& vectors) {
  return "(Version 3 format configuration file)\n t\n\n 0 0 0 moves\n 0 saved\n\n " + molecules + " molecules\n " +
         types + " types\n 1 largest\n 0 euler\n\n F box\n Defining vectors are:\n" + vectors + "\n";
}
const std::string good_vectors = " 5 0 0\n 0 5 0\n 0 0 5\n";
const std::string cfg_types = " 1 molecules of type 1\n 1 sites\n 0 0 0\n\n 2 molecules of type 2\n 1 sites\n 0 0 0\n\n";
const std::string cfg_good_atoms = " 0 0 0\n 0.3 0 0\n -0.3 0 0\n";

const std::string cif_cell =
    "data_x\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n_cell_angle_beta 90\n"
    "_cell_angle_gamma 90\n";

std::string garbage() {
  std::string text;
  for (int i = 0; i < 512; ++i) text.push_back(static_cast<char>((i * 73 + 11) % 256));
  return text;
}

}  // namespace

TEST(File, MalformedInputTable) {
  const Malformed cases[] = {
      {"xyz count not integer", "a.xyz", "three\nCUB 10\nSi 0 0 0\n", Expect::FileErrorInfo},
      {"xyz count real", "a.xyz", "3.5\nCUB 10\nSi 0 0 0\n", Expect::FileErrorInfo},
      {"xyz count negative", "a.xyz", "-2\nCUB 10\n", Expect::FileErrorInfo},
      {"xyz second frame count broken", "a.xyz", "1\nCUB 10\nSi 0 0 0\nx\n", Expect::FileErrorInfo},
      {"xyz binary garbage", "a.xyz", garbage(), Expect::FileErrorInfo},
      {"xyz empty file", "a.xyz", "", Expect::Index},
      {"xyz atom line too short", "a.xyz", "2\nCUB 10\nSi 0 0 0\nO 1 2\n", Expect::Conversion},
      {"xyz coordinate not numeric", "a.xyz", "1\nCUB 10\nSi 0 x 0\n", Expect::Conversion},
      {"xyz coordinate nan", "a.xyz", "1\nCUB 10\nSi 0 nan 0\n", Expect::Conversion},
      {"xyz unknown element", "a.xyz", "1\nCUB 10\nQq 0 0 0\n", Expect::Key},
      {"cfg empty", "a.cfg", "", Expect::FileErrorInfo},
      {"cfg truncated header", "a.cfg", cfg_header("3", "2", good_vectors).substr(0, 120), Expect::FileErrorInfo},
      {"cfg vectors not numeric", "a.cfg", cfg_header("3", "2", " 5 0 0\n 0 five 0\n 0 0 5\n") + cfg_types, Expect::FileErrorInfo},
      {"cfg huge type count", "a.cfg", cfg_header("3", "1000000000000", good_vectors) + cfg_types, Expect::FileErrorInfo},
      {"cfg huge molecule count", "a.cfg", cfg_header("1000000000000", "2", good_vectors) + cfg_types + cfg_good_atoms, Expect::FileErrorInfo},
      {"cfg binary garbage", "a.cfg", garbage(), Expect::FileErrorInfo},
      {"cfg atoms missing", "a.cfg", cfg_header("3", "2", good_vectors) + cfg_types + " 0 0 0\n", Expect::FileErrorAtoms},
      {"cfg atom line with four numbers", "a.cfg", cfg_header("3", "2", good_vectors) + cfg_types + " 0 0 0\n 0.3 0 0 1\n -0.3 0 0\n", Expect::FileErrorAtoms},
      {"cfg atom not numeric", "a.cfg", cfg_header("3", "2", good_vectors) + cfg_types + " 0 0 0\n 0.3 a 0\n -0.3 0 0\n", Expect::FileErrorAtoms},
      {"cif empty", "a.cif", "", Expect::FileErrorInfo},
      {"cif binary garbage", "a.cif", garbage(), Expect::FileErrorInfo},
      {"cif syntax error", "a.cif", "data_x\nloop_\n_a\n_b\n'unterminated\n", Expect::FileErrorInfo},
      {"cif non-numeric cell", "a.cif", "data_x\n_cell_length_a five\n_cell_length_b 5\n_cell_length_c 5\n"
                                        "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n", Expect::FileErrorInfo},
      {"cif impossible angles", "a.cif", "data_x\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n"
                                         "_cell_angle_alpha 170\n_cell_angle_beta 170\n_cell_angle_gamma 170\n", Expect::FileErrorInfo},
      {"cif unknown element", "a.cif", cif_cell + "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                                                  "_atom_site_fract_z\nQ 0 0 0\n", Expect::FileErrorAtoms},
      {"exyz empty", "a.exyz", "", Expect::FileErrorInfo},
      {"exyz no lattice", "a.exyz", "1\nProperties=species:S:1:pos:R:3\nAr 0 0 0\n", Expect::FileErrorInfo},
      {"exyz too few atoms", "a.exyz", "3\nLattice=\"3 0 0 0 3 0 0 0 3\"\nAr 0 0 0\n", Expect::FileErrorInfo},
      {"exyz huge count", "a.exyz", "1000000000000\nLattice=\"3 0 0 0 3 0 0 0 3\"\nAr 0 0 0\n", Expect::FileErrorInfo},
      {"exyz unterminated quote", "a.exyz", "1\nLattice=\"3 0 0 0 3 0 0 0 3\nAr 0 0 0\n", Expect::FileErrorInfo},
      {"exyz singular lattice", "a.exyz", "1\nLattice=\"3 0 0 3 0 0 0 0 3\"\nAr 0 0 0\n", Expect::FileErrorInfo},
      {"exyz unknown species", "a.exyz", "1\nLattice=\"3 0 0 0 3 0 0 0 3\"\nQq 0 0 0\n", Expect::FileErrorInfo},
      {"exyz binary garbage", "a.exyz", garbage(), Expect::FileErrorInfo},
  };
  TempDir dir;
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.file).string();
    write_file(path, c.text);
    testing::internal::CaptureStdout();
    try {
      auto reader = File::open(path);
      reader->info();
      reader->getatoms(0, std::vector<std::string>{"Si", "O"});
      testing::internal::GetCapturedStdout();
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      testing::internal::GetCapturedStdout();
      const char* expected = c.expect == Expect::FileErrorInfo ? "Cannot read file info." : "Cannot read atom data.";
      EXPECT_TRUE(c.expect == Expect::FileErrorInfo || c.expect == Expect::FileErrorAtoms) << e.what();
      EXPECT_EQ(e.message(), expected);
    } catch (const IndexError& e) {
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(c.expect, Expect::Index) << e.what();
      EXPECT_STREQ(e.what(), "Frame 0 not found");
    } catch (const ConversionError& e) {
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(c.expect, Expect::Conversion) << e.what();
      EXPECT_NE(std::string(e.what()).find("Line "), std::string::npos) << e.what();
    } catch (const KeyError& e) {
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(c.expect, Expect::Key) << e.what();
    } catch (const std::exception& e) {
      testing::internal::GetCapturedStdout();
      ADD_FAILURE() << "unexpected error: " << e.what();
    }
  }
}
