// The file facade, the placeholder model, and every reader on broken input.
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/cfg_file.hpp"
#include "core/io/xyz_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::test::read_file;
using vitrel::test::TempDir;
using vitrel::test::test_data;
using vitrel::test::write_file;

// The format is picked from the file's name alone, before the disk is touched: names without a
// known extension give ValueError even though no such file exists, while a known extension on a
// missing file or a directory gives FileSystemError.
TEST(File, TypesAndOpen) {
  std::vector<std::string> keys;
  // The keys are extensions in lower case without the dot. The comparison below is ordered, so
  // iterating over types() must give them sorted, and a format with several extensions has one key
  // for each.
  for (const auto& [key, factory] : File::types()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"cfg", "cif", "contcar", "data", "dump", "extxyz", "exyz", "hdf5", "lammpstrj", "lmp",
                                            "poscar", "rmc6f", "vasp", "xdatcar", "xyz"}));

  auto reader = File::open(test_data("cube10_three_atoms.xyz").string());
  EXPECT_EQ(reader->format(), "xyz");
  EXPECT_EQ(File::open(test_data("cube5.cfg").string())->format(), "cfg");
  EXPECT_EQ(File::open(test_data("alpha_quartz.cif").string())->format(), "cif");
  EXPECT_EQ(File::open(test_data("nacl.exyz").string())->format(), "exyz");

  TempDir dir;
  // The first path has a dot in a directory name only. "run.1" must not be taken for an extension,
  // so the name that counts is "model", which has none.
  for (const std::string& path : {std::string("/data/run.1/model"), std::string("noext"), std::string("a.txt")}) {
    SCOPED_TRACE(path);
    try {
      File::open(path);
      FAIL() << "opened";
    } catch (const ValueError& e) {
      // The file and the formats that would have been read.
      const std::string name = std::filesystem::path(path).filename().string();
      // The message quotes the last path component, not the whole path: "/data/run.1/model" is
      // reported as 'model'. The list of formats is spelled out here, so a new row in the reader
      // table, or a changed order, must be followed in this text.
      EXPECT_EQ(std::string(e.what()), "Unknown file format: '" + name +
                                           "'; the formats read are xyz (*.xyz), exyz (*.exyz *.extxyz), cfg (*.cfg), "
                                           "cif (*.cif), lammps-dump (*.lammpstrj *.dump), lammps-data (*.data "
                                           "*.lmp), rmc6f (*.rmc6f), poscar (*.poscar *.contcar *.vasp), xdatcar "
                                           "(*.xdatcar), hdf5 (*.hdf5)");
    }
  }
  try {
    // A missing file is reported by open() itself, not by the first read, and the message holds
    // the full path.
    File::open((dir / "missing.xyz").string());
    FAIL() << "opened a missing file";
  } catch (const FileSystemError& e) {
    EXPECT_NE(std::string(e.what()).find((dir / "missing.xyz").string()), std::string::npos) << e.what();
  }
  // A path ending in a slash has an empty filename, so there is no extension to look up and the
  // answer is ValueError, as for an unknown format.
  EXPECT_THROW(File::open(dir.path().string() + "/"), ValueError);
  // This directory has a known extension, so it passes the lookup by name and is refused for what
  // it is on disk.
  std::filesystem::create_directory(dir / "folder.xyz");
  EXPECT_THROW(File::open((dir / "folder.xyz").string()), FileSystemError);
}

// Every row opens its own reader, by each of its extensions in either case,
// and the texts made from the table are the ones dialogs and help show.
TEST(File, ReaderTableFeedsFacadeDialogAndHelp) {
  TempDir dir;
  for (const auto& format : File::formats()) {
    // Without this check a row with no extensions would skip the inner loop and pass untested.
    ASSERT_FALSE(format.extensions.empty()) << format.name;
    for (const auto& extension : format.extensions) {
      std::string upper = extension;
      // std::toupper is undefined for negative values other than EOF, so the char goes through
      // unsigned char first.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // For "xyz" this gives "probe.xyz" and "PROBE.XYZ". Both must reach the same reader, whose
      // format() is the name in the table's row.
      for (const std::string& name : {"probe." + extension, "PROBE." + upper}) {
        SCOPED_TRACE(name);
        write_file(dir / name, "x");  // readers read nothing until asked
        EXPECT_EQ(File::open((dir / name).string())->format(), format.name);
        EXPECT_TRUE(File::exists((dir / name).string()));
      }
    }
  }
  const std::string filter = File::dialog_filter();
  // Entries of the filter text are separated by ";;". The first one collects the patterns of all
  // formats and is checked in the next test; here only its label is compared.
  const auto first = filter.find(";;");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(filter.substr(0, filter.find('(')), "All supported files ");
  // Adding 2 skips the ";;" itself, so the comparison starts at the second entry. The order is
  // that of the table, followed by the two catch-all entries.
  EXPECT_EQ(filter.substr(first + 2),
            "XYZ Files (*.xyz);;extended XYZ Files (*.exyz *.extxyz);;RMC Files (*.cfg);;CIF Files (*.cif);;LAMMPS dump "
            "Files (*.lammpstrj *.dump);;LAMMPS data Files (*.data *.lmp);;RMCProfile Files (*.rmc6f);;VASP POSCAR "
            "Files (*.poscar *.contcar *.vasp);;VASP XDATCAR Files (*.xdatcar);;HDF5 Files (*.hdf5);;All Files "
            "(*.*);;All Files (*)");
  // hdf5 is the one format of the table left out of this list, because it holds results and not
  // just a structure.
  EXPECT_EQ(File::structure_format_names(), "xyz, exyz, cfg, cif, lammps-dump, lammps-data, rmc6f, poscar, xdatcar");
}

// The open dialog's first filter lets through exactly the names the facade
// opens: compressed structure files and VASP names too, no compressed results
// file, nothing unknown.
TEST(File, AllSupportedFilterMatchesWhatOpens) {
  const std::string filter = File::dialog_filter();
  const std::string first = filter.substr(0, filter.find(";;"));
  // Cuts out what stands between the first '(' and the last ')'. In "All (a b)" these are at 4 and
  // 8, so the text starts at 5 and is 8 - 4 - 1 = 3 characters long: "a b".
  const std::string inside = first.substr(first.find('(') + 1, first.rfind(')') - first.find('(') - 1);
  std::vector<std::string> patterns;
  std::istringstream words(inside);
  for (std::string word; words >> word;) patterns.push_back(word);
  // fnmatch returns 0 on a match and must match the whole name, so "*.hdf5" does not let
  // "glass.hdf5.gz" through. FNM_CASEFOLD makes "*.xyz" match "glass.XYZ", in line with the
  // facade's own comparison without case.
  auto shown = [&](const std::string& name) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0; });
  };
  // One flag serves both checks below, so the filter and the facade cannot drift apart unnoticed.
  // The names without an extension, such as "POSCAR" and "CONTCAR_1", need patterns of their own,
  // and a compression suffix counts only after a name that is a structure file itself:
  // "archive.gz" is refused.
  const struct {
    const char* name;
    bool opens;
  } cases[] = {{"glass.xyz", true},       {"glass.XYZ", true},       {"glass.cfg.gz", true},
               {"run.lammpstrj.bz2", true}, {"model.rmc6f.xz", true},  {"POSCAR", true},
               {"CONTCAR_1", true},       {"XDATCAR.gz", true},      {"glass.hdf5", true},
               {"glass.hdf5.gz", false},  {"notes.txt", false},      {"archive.gz", false}};
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file has to be there, since exists() is false for a missing file whatever its name. The
    // content does not matter.
    write_file(dir / c.name, "x");
    EXPECT_EQ(File::exists((dir / c.name).string()), c.opens);  // the facade's own answer
    EXPECT_EQ(shown(c.name), c.opens);
  }
  // Every extension of the table is among them.
  for (const auto& format : File::formats())
    for (const auto& extension : format.extensions) EXPECT_TRUE(shown("probe." + extension)) << extension;
}

TEST(File, ExistsAndListdir) {
  TempDir dir;
  for (const char* name : {"a.cfg", "a.txt", "b.xyz", "c.XYZ", "d.cif", "noext"}) write_file(dir / name, "x");
  // A directory with a readable extension: it must neither count as existing nor show up in the
  // listing.
  std::filesystem::create_directory(dir / "sub.xyz");
  EXPECT_TRUE(File::exists((dir / "a.cfg").string()));
  EXPECT_FALSE(File::exists((dir / "a.txt").string()));
  EXPECT_TRUE(File::exists((dir / "c.XYZ").string()));  // extensions compare without case
  EXPECT_FALSE(File::exists((dir / "sub.xyz").string()));
  EXPECT_FALSE(File::exists((dir / "gone.xyz").string()));
  // The listing holds bare names, not paths, and leaves out unknown extensions and the directory.
  // Directory iteration has no fixed order, so listdir has to sort for this comparison to hold.
  EXPECT_EQ(File::listdir(dir.path().string()), (std::vector<std::string>{"a.cfg", "b.xyz", "c.XYZ", "d.cif"}));
  // A directory that cannot be listed is an error, not an empty list.
  EXPECT_THROW(File::listdir((dir / "nowhere").string()), FileSystemError);
}

TEST(File, RelativePathsResolveAgainstStartDirectory) {
  const auto cwd = std::filesystem::current_path();
  // The test creates neither "x" nor "/a": the dots are resolved in the text of the path, so the
  // directories need not exist. A path that is already absolute ignores the working directory.
  EXPECT_EQ(io::InputFile::get_abspath("x/../model.xyz"), (cwd / "model.xyz").string());
  EXPECT_EQ(io::InputFile::get_abspath("/a/./b/../c.cfg"), "/a/c.cfg");
}

TEST(File, NewFileIsOneHydrogenInBigCube) {
  // The path is only a name for the new model. "/nowhere" is not created, and nothing is read from
  // it.
  auto model = File::new_file("/nowhere/new.xyz");
  EXPECT_EQ(model->info().num_frames, 1);
  // Lengths in a cell string are written with six decimals, so this comparison also fixes the
  // number format.
  EXPECT_EQ(model->info().volumestr, "CUB 1000.000000");
  Atoms atoms = model->getatoms(0);
  // ASSERT rather than EXPECT, because the next lines index the first atom and would read past the
  // end of an empty model.
  ASSERT_EQ(atoms.number, 1);
  EXPECT_EQ(atoms.elements[0], "H");
  EXPECT_TRUE(atoms.positions.row(0).isZero());
  // Frames count from 0, so with one frame index 1 is already out of range.
  EXPECT_THROW(model->getatoms(1), IndexError);
}

TEST(File, EveryReaderGivesTheCallersDefaultRadius) {
  // The cfg needs element names from the caller, one for each of its two molecule types. The other
  // formats name the elements in the file and get nullopt.
  const std::pair<std::string, io::Symbols> files[] = {
      {"cube10_three_atoms.xyz", std::nullopt},
      {"cube5.cfg", std::vector<std::string>{"Si", "O"}},
      {"alpha_quartz.cif", std::nullopt},
      {"nacl.exyz", std::nullopt},
  };
  for (const auto& [name, symbols] : files) {
    SCOPED_TRACE(name);
    auto reader = File::open(test_data(name).string());
    EXPECT_THAT(reader->getatoms(0, symbols).radii(), ::testing::Each(default_cutoff_radius));
    // Changed after a first read on purpose: the radius must be applied on each getatoms call, so
    // a reader that kept the radii of its first read would fail here.
    reader->default_radius = 3.1;
    const Atoms atoms = reader->getatoms(0, symbols);
    // Each() also holds for an empty list, so the radii check means something only when there are
    // atoms.
    ASSERT_GT(atoms.number, 0);
    EXPECT_THAT(atoms.radii(), ::testing::Each(3.1));
  }
  auto model = File::new_file("/nowhere/new.xyz");
  // The placeholder model has no file behind it, yet has to follow the same rule.
  model->default_radius = 1.5;
  EXPECT_THAT(model->getatoms(0).radii(), ::testing::ElementsAre(1.5));
}

TEST(FileInfo, VolumeParsedOnceAndReparsedWhenTextChanges) {
  FileInfo info;
  // With no cell text set there is no cell, and the caller gets a null pointer instead of an
  // exception. Callers must check for it.
  EXPECT_EQ(info.volume(), nullptr);
  info.volumestr = "CUB 10";
  CellPtr first = info.volume();
  ASSERT_TRUE(first);
  // Equal pointers mean the same cell object, so the second access did not parse again.
  EXPECT_EQ(info.volume(), first);  // kept
  // Assigning the text is enough to make the kept cell stale; no reset call is needed. volume()
  // has to notice the difference by itself.
  info.volumestr = "ORT 1 2 3";
  EXPECT_EQ(info.volume()->shape(), CellShape::Orthorhombic);
  info.volumestr = "HEX 17";  // unparsable: every access parses again and prints
  // The capture must be ended by GetCapturedStdout before another one starts, as googletest allows
  // only one at a time.
  testing::internal::CaptureStdout();
  EXPECT_EQ(info.volume(), nullptr);
  EXPECT_EQ(info.volume(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Not found volume type : volumes.fromstring\nNot found volume type : volumes.fromstring\n");
}

// Broken files of every format: each gives its documented error, never a
// crash or a hang.
namespace {

// FileErrorInfo and FileErrorAtoms are both a FileError and differ in the stage that failed, which
// shows in its message. The other three stand for exception types of their own.
enum class Expect { FileErrorInfo, FileErrorAtoms, Index, Conversion, Key };

// One broken file and the error it must give. The extension in `file` chooses the reader, and a
// `detail` that starts with "line" is checked more strictly than others: it must follow the file
// name directly.
struct Malformed {
  const char* name;
  const char* file;
  std::string text;
  Expect expect;
  // Expected in the error's cause (FileError) or text (the others); "" = any.
  std::string detail = "";
};

std::string cfg_header(const std::string& molecules, const std::string& types, const std::string& vectors) {
  return "(Version 3 format configuration file)\n t\n\n 0 0 0 moves\n 0 saved\n\n " + molecules + " molecules\n " +
         types + " types\n 1 largest\n 0 euler\n\n F box\n Defining vectors are:\n" + vectors + "\n";
}
// The vectors are half the cell's edges: 5 here is read as "CUB 10.000000" in FaultsFoundInUse.
const std::string good_vectors = " 5 0 0\n 0 5 0\n 0 0 5\n";
const std::string cfg_types = " 1 molecules of type 1\n 1 sites\n 0 0 0\n\n 2 molecules of type 2\n 1 sites\n 0 0 0\n\n";
const std::string cfg_good_atoms = " 0 0 0\n 0.3 0 0\n -0.3 0 0\n";

const std::string cif_cell =
    "data_x\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n_cell_angle_beta 90\n"
    "_cell_angle_gamma 90\n";

// Fixed bytes instead of random ones, so a failure can be repeated. 73 is odd and thus shares no
// factor with 256, so 512 steps run through every byte value exactly twice, among them NUL, line
// ends and bytes above 0x7f.
std::string garbage() {
  std::string text;
  for (int i = 0; i < 512; ++i) text.push_back(static_cast<char>((i * 73 + 11) % 256));
  return text;
}

}  // namespace

TEST(File, MalformedInputTable) {
  const std::string cfg_atoms_start = cfg_header("3", "2", good_vectors) + cfg_types;  // atoms from line 26
  const Malformed cases[] = {
      {"xyz count not integer", "a.xyz", "three\nCUB 10\nSi 0 0 0\n", Expect::FileErrorInfo,
       "line 1: expected the number of atoms, got 'three'"},
      {"xyz count real", "a.xyz", "3.5\nCUB 10\nSi 0 0 0\n", Expect::FileErrorInfo},
      {"xyz count negative", "a.xyz", "-2\nCUB 10\n", Expect::FileErrorInfo},
      {"xyz second frame count broken", "a.xyz", "1\nCUB 10\nSi 0 0 0\nx\n", Expect::FileErrorInfo, "line 4:"},
      {"xyz binary garbage", "a.xyz", garbage(), Expect::FileErrorInfo},
      {"xyz empty file", "a.xyz", "", Expect::Index},
      {"xyz atom line too short", "a.xyz", "2\nCUB 10\nSi 0 0 0\nO 1 2\n", Expect::Conversion, "line 4"},
      {"xyz coordinate not numeric", "a.xyz", "1\nCUB 10\nSi 0 x 0\n", Expect::Conversion, "line 3"},
      {"xyz coordinate nan", "a.xyz", "1\nCUB 10\nSi 0 nan 0\n", Expect::Conversion, "line 3"},
      {"xyz coordinate inf", "a.xyz", "1\nCUB 10\nSi 0 -inf 0\n", Expect::Conversion, "line 3"},
      {"xyz coordinate 1e308", "a.xyz", "1\nCUB 10\nSi 1e308 0 0\n", Expect::Conversion,
       "line 3: coordinate '1e308' is beyond +-1e+06 A"},
      {"xyz coordinate 1e20", "a.xyz", "2\nCUB 10\nSi 0 0 0\nO 1e20 0 0\n", Expect::Conversion, "line 4"},
      {"xyz coordinate 1e308 without cell", "a.xyz", "1\n\nSi 0 0 1e308\n", Expect::Conversion, "line 3"},
      {"xyz truncated frame", "a.xyz", "4\nCUB 10\nSi 0 0 0\n", Expect::FileErrorAtoms,
       "announces 4 atoms, but the file ends after 1 atom line"},
      {"xyz huge count", "a.xyz", "1000000000000\nCUB 10\nSi 0 0 0\n", Expect::FileErrorAtoms,
       "announces 1000000000000 atoms"},
      {"xyz broken extended header", "a.xyz", "1\nLattice=\"1 0 0\" Properties=species:S:1:pos:R:3\nSi 0 0 0\n",
       Expect::FileErrorInfo, "line 2: extended xyz header: expected nine numbers"},
      {"xyz unknown element", "a.xyz", "1\nCUB 10\nQq 0 0 0\n", Expect::Key},
      {"cfg empty", "a.cfg", "", Expect::FileErrorInfo, "line 1: expected the version line, but the file ends"},
      {"cfg truncated header", "a.cfg", cfg_header("3", "2", good_vectors).substr(0, 120), Expect::FileErrorInfo,
       "line 14: expected three numbers of a defining vector, but the file ends"},
      {"cfg vectors not numeric", "a.cfg", cfg_header("3", "2", " 5 0 0\n 0 five 0\n 0 0 5\n") + cfg_types,
       Expect::FileErrorInfo, "line 15: expected three numbers of a defining vector, got '0 five 0'"},
      {"cfg vector 1e308", "a.cfg", cfg_header("3", "2", " 1e308 0 0\n 0 5 0\n 0 0 5\n") + cfg_types,
       Expect::FileErrorInfo, "lines 14-16: the defining vectors make no cell"},
      {"cfg flat vectors", "a.cfg", cfg_header("3", "2", " 5 0 0\n 0 5 0\n 5 0 0\n") + cfg_types, Expect::FileErrorInfo,
       "lines 14-16: the defining vectors make no cell: Cell vectors are linearly dependent"},
      {"cfg huge type count", "a.cfg", cfg_header("3", "1000000000000", good_vectors) + cfg_types,
       Expect::FileErrorInfo, "line 8: expected a number of molecule types"},
      {"cfg huge molecule count", "a.cfg", cfg_header("1000000000000", "2", good_vectors) + cfg_types + cfg_good_atoms,
       Expect::FileErrorInfo, "the molecule types hold 3 molecules, line 7 says 1000000000000"},
      {"cfg binary garbage", "a.cfg", garbage(), Expect::FileErrorInfo},
      {"cfg atoms missing", "a.cfg", cfg_atoms_start + " 0 0 0\n", Expect::FileErrorAtoms,
       "line 27: expected three numbers x y z of atom 1 of type 2, but the file ends"},
      {"cfg atom line with four numbers", "a.cfg", cfg_atoms_start + " 0 0 0\n 0.3 0 0 1\n -0.3 0 0\n",
       Expect::FileErrorAtoms, "line 27:"},
      {"cfg atom not numeric", "a.cfg", cfg_atoms_start + " 0 0 0\n 0.3 a 0\n -0.3 0 0\n", Expect::FileErrorAtoms,
       "line 27: expected three numbers x y z of atom 1 of type 2, got '0.3 a 0'"},
      {"cfg atom inf", "a.cfg", cfg_atoms_start + " 0 0 0\n inf 0 0\n -0.3 0 0\n", Expect::FileErrorAtoms, "line 27:"},
      {"cfg atom far away", "a.cfg", cfg_atoms_start + " 1e300 0 0\n 0.3 0 0\n -0.3 0 0\n", Expect::FileErrorAtoms,
       "line 26: atom 1 of type 1 lies beyond +-1e+06 A"},
      {"cif empty", "a.cif", "", Expect::FileErrorInfo},
      {"cif binary garbage", "a.cif", garbage(), Expect::FileErrorInfo},
      {"cif syntax error", "a.cif", "data_x\nloop_\n_a\n_b\n'unterminated\n", Expect::FileErrorInfo},
      {"cif non-numeric cell", "a.cif", "data_x\n_cell_length_a five\n_cell_length_b 5\n_cell_length_c 5\n"
                                        "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n", Expect::FileErrorInfo},
      {"cif impossible angles", "a.cif", "data_x\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n"
                                         "_cell_angle_alpha 170\n_cell_angle_beta 170\n_cell_angle_gamma 170\n",
       Expect::FileErrorInfo, "Cell angles do not span a volume"},
      {"cif huge cell", "a.cif", "data_x\n_cell_length_a 1e300\n_cell_length_b 5\n_cell_length_c 5\n"
                                 "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n",
       Expect::FileErrorInfo, "Cell edge lengths must be numbers from 0.001 to 1e+06 A"},
      {"cif site far away", "a.cif", cif_cell + "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
                                                "_atom_site_fract_y\n_atom_site_fract_z\nSi1 Si 1e300 0 0\n",
       Expect::FileErrorAtoms, "atom site 'Si1' (line 14): the position is not a number within +-1e+06 A"},
      {"cif unknown element", "a.cif", cif_cell + "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n"
                                                  "_atom_site_fract_z\nQ 0 0 0\n", Expect::FileErrorAtoms},
      {"exyz empty", "a.exyz", "", Expect::FileErrorInfo, "line 1: expected the number of atoms"},
      {"exyz no lattice", "a.exyz", "1\nProperties=species:S:1:pos:R:3\nAr 0 0 0\n", Expect::FileErrorInfo,
       "line 2: expected a Lattice=\"...\" key with nine numbers"},
      {"exyz too few atoms", "a.exyz", "3\nLattice=\"3 0 0 0 3 0 0 0 3\"\nAr 0 0 0\n", Expect::FileErrorInfo,
       "line 4: the file ends after 1 of 3 atom lines"},
      {"exyz huge count", "a.exyz", "1000000000000\nLattice=\"3 0 0 0 3 0 0 0 3\"\nAr 0 0 0\n", Expect::FileErrorInfo,
       "the file ends after 1 of 1000000000000 atom lines"},
      {"exyz unterminated quote", "a.exyz", "1\nLattice=\"3 0 0 0 3 0 0 0 3\nAr 0 0 0\n", Expect::FileErrorInfo,
       "line 2: a quoted value is not closed"},
      {"exyz singular lattice", "a.exyz", "1\nLattice=\"3 0 0 3 0 0 0 0 3\"\nAr 0 0 0\n", Expect::FileErrorInfo,
       "line 2: Cell vectors are linearly dependent"},
      {"exyz lattice 1e308", "a.exyz", "1\nLattice=\"1e308 0 0 0 3 0 0 0 3\"\nAr 0 0 0\n", Expect::FileErrorInfo,
       "line 2: Cell vector lengths must be from 0.001 to 1e+06 A"},
      {"exyz lattice nan", "a.exyz", "1\nLattice=\"3 0 0 0 nan 0 0 0 3\"\nAr 0 0 0\n", Expect::FileErrorInfo,
       "line 2: Cell vectors must be finite numbers"},
      {"exyz coordinate 1e308", "a.exyz", "2\nLattice=\"3 0 0 0 3 0 0 0 3\"\nAr 0 0 0\nAr 1e308 0 0\n",
       Expect::FileErrorInfo, "line 4: coordinate 1e308 is not a number within +-1e+06 A"},
      {"exyz coordinate not numeric", "a.exyz", "1\nLattice=\"3 0 0 0 3 0 0 0 3\"\nAr 0 y 0\n", Expect::FileErrorInfo,
       "line 3: expected a number for y, got 'y'"},
      {"exyz missing columns", "a.exyz", "1\nLattice=\"3 0 0 0 3 0 0 0 3\" Properties=species:S:1:pos:R:3:q:R:1\nAr 0 0 0\n",
       Expect::FileErrorInfo, "line 3: expected 5 fields (the Properties), got 4"},
      {"exyz unknown species", "a.exyz", "1\nLattice=\"3 0 0 0 3 0 0 0 3\"\nQq 0 0 0\n", Expect::FileErrorInfo,
       "line 3: unknown element 'Qq'"},
      {"exyz binary garbage", "a.exyz", garbage(), Expect::FileErrorInfo},
  };
  // One directory serves all rows, which reuse names such as "a.xyz"; each row writes its text
  // over the one before.
  TempDir dir;
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    // Every refusal names the file first, then the place in it where there is
    // one: "a.cfg, line 27: expected ...".
    const auto expect_located = [&](const std::string& text) {
      // The text starts with the bare file name, not the path that was opened.
      EXPECT_THAT(text, testing::StartsWith(c.file));
      if (c.detail.rfind("line", 0) == 0) EXPECT_THAT(text, testing::StartsWith(std::string(c.file) + ", " + c.detail));
    };
    const std::string path = (dir / c.file).string();
    write_file(path, c.text);
    // Readers may print while they fail. Every way out of the try block has to end this capture
    // before it reports anything; otherwise the next row's capture would abort the test program.
    testing::internal::CaptureStdout();
    try {
      auto reader = File::open(path);
      // info() comes before getatoms() so that a fault in the header is reported as an info error.
      // A row that expects an atom error must therefore get through info() first.
      reader->info();
      // The symbols are needed by cfg, which has no element names of its own. They are passed for
      // every format to keep one call for all rows.
      reader->getatoms(0, std::vector<std::string>{"Si", "O"});
      testing::internal::GetCapturedStdout();
      // Reached only when a broken file was read without complaint, which is a failure for every
      // row of the table.
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      testing::internal::GetCapturedStdout();
      const char* expected = c.expect == Expect::FileErrorInfo ? "Cannot read file info." : "Cannot read atom data.";
      // The choice above treats anything but FileErrorInfo as an atom error. This line rules out a
      // FileError in a row that expects Index, Conversion or Key.
      EXPECT_TRUE(c.expect == Expect::FileErrorInfo || c.expect == Expect::FileErrorAtoms) << e.what();
      EXPECT_EQ(e.message(), expected);
      // A FileError without a cause is compared as empty text, so it fails the check for the file
      // name that follows.
      EXPECT_THAT(e.cause().value_or(""), testing::HasSubstr(c.detail));
      expect_located(e.cause().value_or(""));
      // Echoed file text is short and printable.
      for (char ch : std::string(e.what())) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << e.what();
      // Bounds the message even when the broken line is long, as in the rows of binary garbage.
      EXPECT_LT(std::string(e.what()).size(), 400u);
    } catch (const IndexError& e) {
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(c.expect, Expect::Index) << e.what();
      // A file without any frame is not malformed: the request for frame 0 is what fails, and the
      // message names the file without its directory.
      EXPECT_EQ(std::string(e.what()), std::string("Frame 0 not found in ") + c.file);
    } catch (const ConversionError& e) {
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(c.expect, Expect::Conversion) << e.what();
      // A conversion error has to give a line even in rows whose detail does not ask for one.
      EXPECT_THAT(e.what(), testing::HasSubstr(", line ")) << e.what();
      EXPECT_THAT(e.what(), testing::HasSubstr(c.detail));
      expect_located(e.what());
    } catch (const KeyError& e) {
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(c.expect, Expect::Key) << e.what();
      // The row for this type gives no detail, so only the file name at the start is required.
      expect_located(e.what());
    } catch (const std::exception& e) {
      testing::internal::GetCapturedStdout();
      // Any other exception counts as a failure. An allocation error from trusting a count such as
      // 1000000000000 would end up here.
      ADD_FAILURE() << "unexpected error: " << e.what();
    }
  }
}

// Only regular files are read (links followed): a FIFO would block the
// program, a device such as /dev/zero fill its memory.
TEST(File, OnlyRegularFilesAreOpened) {
  TempDir dir;
  // ASSERT, since without the FIFO the loop below would see a missing file and test something
  // else.
  ASSERT_EQ(mkfifo((dir / "pipe.xyz").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.xyz");
  // The link has a readable extension and a target of the wrong kind, so the check must look at
  // what the link leads to, not at the link itself.
  std::filesystem::create_symlink(dir / "pipe.xyz", dir / "link_to_pipe.cfg");
  std::filesystem::create_directory(dir / "folder.cif");
  for (const char* name : {"pipe.xyz", "zero.xyz", "link_to_pipe.cfg", "folder.cif"}) {
    SCOPED_TRACE(name);
    try {
      File::open((dir / name).string());
      ADD_FAILURE() << "opened";
    } catch (const FileSystemError& e) {
      // The message names the path the caller gave, so for a link it is the link and not its
      // target.
      EXPECT_THAT(e.what(), testing::HasSubstr((dir / name).string()));
      // For the directory only the error type and the path are fixed; the reason given is left
      // open.
      if (std::string(name) != "folder.cif") EXPECT_THAT(e.what(), testing::EndsWith(": not a regular file"));
    }
  }
  // The reading function has to refuse by itself, without the facade in front of it: /dev/zero
  // never ends, so reading it to the end would not return.
  EXPECT_THROW(io::read_regular_file((dir / "zero.xyz").string()), FileSystemError);
  // A link to a regular file is followed.
  write_file(dir / "real.xyz", "1\nCUB 5\nSi 0 0 0\n");
  std::filesystem::create_symlink(dir / "real.xyz", dir / "link.xyz");
  EXPECT_EQ(File::open((dir / "link.xyz").string())->getatoms().number, 1);
  // The element file of a cfg is read the same way.
  write_file(dir / "model.cfg", read_file(test_data("cube5.cfg")));
  // The element file has the name of the cfg with the extension "elm". As a FIFO without a writer
  // it would block a plain open for reading.
  ASSERT_EQ(mkfifo((dir / "model.elm").c_str(), 0600), 0);
  io::CFGFile cfg((dir / "model.cfg").string());
  testing::internal::CaptureStdout();
  // Here the refusal is a false result and a printed line, not an exception, and the line is "File
  // Not Found" although something of that name exists.
  EXPECT_FALSE(cfg.readelements(2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File Not Found : " + (dir / "model.elm").string() + "\n");
}

// Faults found in use: each row read through the file facade.
TEST(File, FaultsFoundInUse) {
  struct Case {
    const char* name;
    const char* file;
    std::string text;
    std::optional<std::vector<std::string>> type_symbols;  // cfg only
    const char* cell;                                      // the record's cell string
    std::vector<std::string> symbols;                      // element kinds
    int number;
  };
  // The writer's output for a small cubic structure.
  TempDir dir;
  {
    // One Si atom away from the origin, with the cell given as text. The writer's file becomes the
    // first row below, which expects the cell back as "CUB 12.500000".
    Atoms atoms(Positions(Eigen::RowVector3d(1, 2, 3)), RadiiInput{}, {"Si"}, std::string_view("CUB 12.5"));
    io::XYZFile::write(atoms, (dir / "written.xyz").string());
  }
  const std::string lower_types = " 1 molecules of type 1\n 1 sites\n 0 0 0\n\n 2 molecules of type 2\n 1 sites\n 0 0 0\n\n";
  // The table reads written.xyz while it is being built, so the writer has to run before this
  // point. The expected symbols are one for each kind and sorted: "SI", "o", "O" and "si" become
  // {"O", "Si"}, with number still 4.
  const Case cases[] = {
      {"exported xyz keeps its cell", "a.xyz", read_file(dir / "written.xyz"), std::nullopt, "CUB 12.500000", {"Si"}, 1},
      {"xyz with an extended-xyz comment line", "a.xyz",
       "2\nLattice=\"9 0 0 0 9 0 0 0 9\" Properties=species:S:1:pos:R:3 pbc=\"T T T\"\nSi 0 0 0\nO 1.6 0 0\n",
       std::nullopt, "CUB 9.000000", {"O", "Si"}, 2},
      {"cfg whose vectors fit no rule", "a.cfg", read_file(test_data("unclassifiable.cfg")),
       std::vector<std::string>{"Si", "O"}, "TRI 10.0 0.0 0.0 0.0 12.0 0.0 0.0 0.0 10.0", {"O", "Si"}, 3},
      {"xyz symbols in any case", "a.xyz", "4\nCUB 10\nSI 0 0 0\no 1.6 0 0\nO -1.6 0 0\nsi 3 3 3\n", std::nullopt,
       "CUB 10.000000", {"O", "Si"}, 4},
      {"cfg element symbols in any case", "a.cfg", cfg_header("3", "2", good_vectors) + lower_types + cfg_good_atoms,
       std::vector<std::string>{"SI", "o"}, "CUB 10.000000", {"O", "Si"}, 3},
      {"exyz species in any case", "a.exyz",
       "2\nLattice=\"5 0 0 0 6 0 0 0 7\" Properties=species:S:1:pos:R:3\nAR 0 0 0\nar 2.5 3 3.5\n", std::nullopt,
       "ORT 5.000000 6.000000 7.000000", {"Ar"}, 2},
      {"upper-case xyz extension", "model.XYZ", "1\nCUB 5\nSi 0 0 0\n", std::nullopt, "CUB 5.000000", {"Si"}, 1},
      {"upper-case cif extension", "glass.CIF", read_file(test_data("alpha_quartz.cif")), std::nullopt, nullptr,
       {"O", "Si"}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / c.file, c.text);
    auto reader = File::open((dir / c.file).string());
    Atoms atoms = reader->getatoms(0, c.type_symbols);
    // The cell must come from the file in every row, also where it stands in an extended comment
    // line or where the vectors fit no simpler shape and are kept as "TRI" with nine numbers.
    EXPECT_FALSE(reader->info().volume_guessed);
    // A null cell skips this check, as in the upper-case cif row, where the extension is the
    // point.
    if (c.cell) EXPECT_EQ(atoms.volume->to_string(), c.cell);
    EXPECT_EQ(atoms.symbols, c.symbols);
    EXPECT_EQ(atoms.number, c.number);
    // Leaves only written.xyz behind, so no row can pass on the file of an earlier one.
    std::filesystem::remove(dir / c.file);
  }
}
