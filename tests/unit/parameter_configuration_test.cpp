/*
 * Checks that the ini record for atoms, bonds and polyhedra survives a write and a read, and that
 * a bad value in one section does not keep the others from being read. The tests go through real
 * files in a temporary directory: a record is bound to a path, its parts are created with the
 * init_ calls or by read(), and the results are compared field by field. read() reports a bad
 * value on standard output and goes on, so those tests capture the output; write() throws when
 * parts are missing. The bond table is also tested alone, without a file.
 */
#include "config/parameter_configuration.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

using namespace vitrel::config;
using vitrel::test::read_file;
using vitrel::test::TempDir;
using vitrel::test::write_file;

TEST(ParameterConfiguration, WrittenFileReadsBackIntoTheSameRecord) {
  TempDir dir;
  const auto path = dir / "glass.ini";
  write_file(path, "[other]\nkeep = me\n");
  ParameterConfiguration written(path);
  written.init_atoms();
  written.init_bonds();
  written.init_polyhedron();
  written.atoms->opacity = 0.5;
  written.atoms->elems_color["Si"] = {240, 200, 160};
  // The missing minimum selects the two-value line "Si-O = 1.9, True"; the O-O entry below has one
  // and gets three values, "0.5, 2.8, False".
  written.bonds->add_bond("Si-O", {std::nullopt, 1.9, true});    // as the bond page keeps it
  written.bonds->add_bond("O-O", {0.5, 2.8, false});              // older three-value form
  written.bonds->color_mode = true;
  written.bonds->color = {10, 20, 30};
  written.polyhedron->pairs = {"Si-O"};
  written.polyhedron->opacity = 0.25;
  written.write();

  const auto text = read_file(path);
  EXPECT_NE(text.find("[other]"), std::string::npos);  // foreign sections survive
  EXPECT_NE(text.find("Si-O = 1.9, True"), std::string::npos);
  EXPECT_NE(text.find("O-O = 0.5, 2.8, False"), std::string::npos);

  ParameterConfiguration read(path);
  // A failed part shows up as printed text and not as an exception, so empty output is the proof
  // that no section stopped early.
  testing::internal::CaptureStdout();
  read.read();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(read.is_exist);
  ASSERT_TRUE(read.atoms && read.bonds && read.polyhedron);
  EXPECT_EQ(read.atoms->opacity, 0.5);
  EXPECT_EQ(read.atoms->elems_color, written.atoms->elems_color);
  // Compares the minimum as an optional too: the one of Si-O must come back absent, not as 0.
  EXPECT_EQ(read.bonds->elems_param, written.bonds->elems_param);
  EXPECT_TRUE(read.bonds->color_mode);
  EXPECT_EQ(read.bonds->color, (Rgb255{10, 20, 30}));
  EXPECT_EQ(read.polyhedron->pairs, written.polyhedron->pairs);
  EXPECT_EQ(read.polyhedron->opacity, 0.25);
}

TEST(ParameterConfiguration, OnlyPolySectionLeavesOtherPartsAbsent) {
  TempDir dir;
  // No [atoms] or [bonds] here, so those parts must stay null instead of being filled with
  // defaults.
  write_file(dir / "a.ini", "[poly]\npairs = Si-O, Al-O\nopacity = 0.3\ncolor = 1, 2, 3\n");
  ParameterConfiguration p(dir / "a.ini");
  p.read();
  EXPECT_FALSE(p.atoms);
  EXPECT_FALSE(p.bonds);
  ASSERT_TRUE(p.polyhedron);
  EXPECT_EQ(p.polyhedron->pairs, (std::vector<std::string>{"Si-O", "Al-O"}));
  EXPECT_EQ(p.polyhedron->color, (Rgb255{1, 2, 3}));
}

TEST(ParameterConfiguration, AnErrorStopsOnlyItsOwnPart) {
  TempDir dir;
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      // a bond entry that is neither form stops the bond step before opacity is read
      {"[bonds]\nopacity = 0.2\n[[elems]]\nSi-O = 1.9\n[poly]\npairs = Si-O,\nopacity = 0.3\ncolor = 1, 2, 3\n",
       "param ini. bonds : "},
      {"[bonds]\nopacity = 0.2\n[[elems]]\nSi-O = 1.9, maybe\n[poly]\npairs = Si-O,\nopacity = 0.3\ncolor = 1, 2, 3\n",
       "param ini. bonds : Not a boolean: 'maybe'"},
      {"[atoms]\nopacity = lots\nfactor = 1\n[[color]]\nSi = 1, 2, 3\n[poly]\npairs = Si-O,\nopacity = 0.3\ncolor = 1, 2, 3\n",
       "param ini. atoms : could not convert string to float: 'lots'"},
  };
  for (const auto& c : cases) {
    write_file(dir / "a.ini", c.text);
    ParameterConfiguration p(dir / "a.ini");
    testing::internal::CaptureStdout();
    p.read();
    const auto printed = testing::internal::GetCapturedStdout();
    // rfind with position 0 is a "starts with" test. The first case ends after "bonds : ", which
    // leaves the wording of that error open; the other two fix the start of the text as well.
    EXPECT_EQ(printed.rfind(c.message, 0), 0u) << printed;
    ASSERT_TRUE(p.polyhedron) << c.text;
    EXPECT_EQ(p.polyhedron->opacity, 0.3);  // the poly part is read all the same
  }
  // values read before the error stay
  write_file(dir / "b.ini", "[atoms]\nopacity = lots\n[[color]]\nSi = 1, 2, 3\n");
  ParameterConfiguration p(dir / "b.ini");
  testing::internal::CaptureStdout();
  p.read();
  // The text is not checked here, but the call is needed to end the capture and give standard
  // output back.
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(p.atoms);
  // The colour is there although it stands after the bad opacity in the file, so the order of
  // reading is not the order of the lines. "lots" gives no number and opacity ends at 1.0.
  EXPECT_EQ(p.atoms->elems_color.at("Si"), (Rgb255{1, 2, 3}));
  EXPECT_EQ(p.atoms->opacity, 1.0);
}

TEST(BondParameters, LookupsTryBothOrders) {
  BondParameters b;
  b.add_bond("Si-O", {1.0, 2.0, true});
  b.add_bond("O-O", {std::nullopt, 3.0, true});
  EXPECT_EQ(b.get_max_length("O", "Si"), 2.0);
  EXPECT_EQ(b.get_min_length("O", "Si"), 1.0);
  EXPECT_EQ(b.get_maximum_length(), 3.0);
  // The absent minimum of O-O counts as 0, which is below the 1.0 of Si-O.
  EXPECT_EQ(b.get_minimum_length(), 0.0);
  testing::internal::CaptureStdout();
  // An unknown pair prints a warning and then throws, so the capture has to surround the throwing
  // call.
  EXPECT_THROW(b.get_max_length("Na", "O"), std::out_of_range);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning : wrong bond pair (max) Na O\n");
  for (const char* word : {"Y", "yes", "T", "TRUE", "on", "1"}) EXPECT_TRUE(parse_boolean_word(word)) << word;
  for (const char* word : {"n", "No", "f", "false", "OFF", "0"}) EXPECT_FALSE(parse_boolean_word(word)) << word;
  EXPECT_THROW(parse_boolean_word("2"), std::invalid_argument);
}

TEST(ParameterConfiguration, WritingNeedsAllThreeParts) {
  TempDir dir;
  ParameterConfiguration p(dir / "a.ini");
  p.init_atoms();
  // Atoms alone are not enough: bonds and polyhedron were never created.
  EXPECT_THROW(p.write(), std::logic_error);
}
