#include "computation/measured_curve.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "test_support.hpp"

namespace vitrel::computation {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(MeasuredCurve, ReadsCommentsCommasBlanksAndAnErrorColumn) {
  const std::string text =
      "# S(Q) from the reduction\n"
      "  # indented comment\n"
      "\n"
      "0.5, 1.25, 0.1\r\n"
      ",,\n"  // an empty spreadsheet row
      "1.0\t1.5   0.2\n"
      "+1.5 , -2e-1,5E-2\n";
  const MeasuredCurve curve = parse_measured_curve(text, "sq.txt");
  EXPECT_EQ(curve.name, "sq.txt");
  EXPECT_THAT(curve.x, ElementsAre(0.5, 1.0, 1.5));
  EXPECT_THAT(curve.y, ElementsAre(1.25, 1.5, -0.2));
  ASSERT_TRUE(curve.errors);
  EXPECT_THAT(*curve.errors, ElementsAre(0.1, 0.2, 0.05));

  const MeasuredCurve two = parse_measured_curve("1 2\n3 4", "gr.dat");  // no final newline
  EXPECT_THAT(two.x, ElementsAre(1.0, 3.0));
  EXPECT_FALSE(two.errors);
}

TEST(MeasuredCurve, MalformedTextNamesTheLineAndTheRule) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1.5\n", "m.txt, line 1: expected 2 columns (x, y) or 3 (x, y, error), or an odd number from 5 (x, then "
                 "value and error per detector group), found 1"},
      {"1 2 3 4\n", "m.txt, line 1: expected 2 columns (x, y) or 3 (x, y, error), or an odd number from 5 (x, "
                     "then value and error per detector group), found 4"},
      {"# c\n1 2 0.1\n2\n", "m.txt, line 3: expected 3 columns like the first data line, found 1"},
      {"1 2\n2 3 4 5\n", "m.txt, line 2: expected 2 columns like the first data line, found 4"},
      {"1 2\n2 abc\n", "m.txt, line 2: 'abc' is not a number"},
      {"1 2\n2 3x\n", "m.txt, line 2: '3x' is not a number"},
      {"1 2\n2 nan\n", "m.txt, line 2: 'nan' is not a number"},
      {"1 2\n2 1e999\n", "m.txt, line 2: '1e999' is not a number"},
      {"Q S(Q)\n1 2\n2 3\nend of data\n", "m.txt, line 4: 'end' is not a number"},
      {"1 2\n1 3\n", "m.txt, line 2: the x values must increase from line to line"},
      {"2 2\n1 3\n", "m.txt, line 2: the x values must increase from line to line"},
      {"1 2 0.1\n2 3 -0.1\n", "m.txt, line 2: the error (third column) cannot be negative"},
      // RMCProfile's count line is checked against the points that follow.
      {"4\ntitle\n1 2\n2 3\n3 4\n", "m.txt, line 1: the count line says 4 points but 3 data lines follow"},
      {"# c\n2\n1 2\n", "m.txt, line 2: the count line says 2 points but 1 data lines follow"},
      {"# only a comment\n1 2\n", "m.txt: fewer than two data points (lines of x, y and an optional error)"},
      {"title only\n! and a comment\n", "m.txt: fewer than two data points (lines of x, y and an optional error)"},
      {"", "m.txt: fewer than two data points (lines of x, y and an optional error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_measured_curve(c.text, "m.txt");
      ADD_FAILURE() << "no error";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Files in the layouts the reduction programs write, made by hand: Gudrun's
// '#' headers, Fortran exponents and zero errors on padding rows, RMCProfile's
// count and title lines, text with a header line, '!' comments and an empty
// error field.
TEST(MeasuredCurve, ReadsTheFilesOfReductionPrograms) {
  const struct {
    const char* file;
    std::size_t points;
    double first_x, last_x;
    std::size_t k;
    double x_k, y_k;
    int errors;  // -1: no error column; else the number of zero errors
  } cases[] = {
      {"silica_bank.mint01", 10, 0.0, 0.225, 1, 0.025, -0.2612, 2},
      {"silica.soq", 6, 0.5, 3.0, 2, 1.5, 1.65, 1},
      {"silica_gudrun.gr", 6, 0.1, 2.6, 3, 1.6, 26.5, -1},
      {"silica.sq", 7, 0.5, 3.5, 6, 3.5, 1.02, -1},
      {"silica.fq", 5, 0.5, 2.5, 0, 0.5, -0.424, -1},
      {"silica_rmcprofile.gr", 5, 1.0, 2.62, 2, 1.61, 24.8, -1},
      {"plain_with_header.csv", 3, 0.5, 1.5, 1, 1.0, 0.55, 1},
      {"plain_tabs.dat", 4, 1.0, 2.62, 1, 1.61, 8.9, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const MeasuredCurve curve = read_measured_curve(std::string(VITREL_TEST_DATA) + "/measured/" + c.file);
    EXPECT_EQ(curve.name, c.file);
    ASSERT_EQ(curve.x.size(), c.points);
    ASSERT_EQ(curve.y.size(), c.points);
    EXPECT_DOUBLE_EQ(curve.x.front(), c.first_x);
    EXPECT_DOUBLE_EQ(curve.x.back(), c.last_x);
    EXPECT_DOUBLE_EQ(curve.x[c.k], c.x_k);
    EXPECT_DOUBLE_EQ(curve.y[c.k], c.y_k);
    if (c.errors < 0) {
      EXPECT_FALSE(curve.errors);
    } else {
      ASSERT_TRUE(curve.errors);
      ASSERT_EQ(curve.errors->size(), c.points);
      EXPECT_EQ(std::count(curve.errors->begin(), curve.errors->end(), 0.0), c.errors);
    }
  }
  const MeasuredCurve bank = read_measured_curve(std::string(VITREL_TEST_DATA) + "/measured/silica_bank.mint01");
  EXPECT_DOUBLE_EQ((*bank.errors)[1], 0.0041);
  EXPECT_EQ(bank.errors->front(), 0.0);
  EXPECT_EQ(bank.errors->back(), 0.0);
  const MeasuredCurve csv = read_measured_curve(std::string(VITREL_TEST_DATA) + "/measured/plain_with_header.csv");
  EXPECT_THAT(*csv.errors, ElementsAre(0.014, 0.0, 0.011));
}

// Gudrun's .dcs01: x, then value and error per detector group. The fixture's
// group 1 pads its last row, group 3 its second, with zero errors.
TEST(MeasuredCurve, ReadsOneDetectorGroupOfADcs01File) {
  const std::string path = std::string(VITREL_TEST_DATA) + "/measured/silica_groups.dcs01";
  EXPECT_EQ(measured_group_count(path), 3);
  const struct {
    int group;
    double y1, error1;  // at Q = 0.05
    double y_last;      // at Q = 0.25
  } cases[] = {{1, 0.4312, 0.0061, 0.0}, {2, 0.442, 0.0048, 0.435}, {3, 0.0, 0.0, 0.4471}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    const MeasuredCurve curve = read_measured_curve(path, c.group);
    EXPECT_EQ(curve.name, fmt::format("silica_groups.dcs01 group {}", c.group));
    EXPECT_EQ(curve.groups, 3);
    EXPECT_EQ(curve.group, c.group);
    EXPECT_THAT(curve.x, ElementsAre(0.0, 0.05, 0.1, 0.15, 0.2, 0.25));
    ASSERT_TRUE(curve.errors);
    EXPECT_DOUBLE_EQ(curve.y[1], c.y1);
    EXPECT_DOUBLE_EQ((*curve.errors)[1], c.error1);
    EXPECT_DOUBLE_EQ(curve.y.back(), c.y_last);
  }
  // Without a choice the error says how many groups there are.
  try {
    read_measured_curve(path);
    ADD_FAILURE() << "no error";
  } catch (const MeasuredGroupsError& e) {
    EXPECT_EQ(e.groups, 3);
    EXPECT_EQ(std::string(e.what()),
              "silica_groups.dcs01 holds 3 detector groups (x, then value and error per group): choose one, 1 to 3");
  }
  // A file of one curve is group 1 and keeps its name.
  const MeasuredCurve one = parse_measured_curve("1 2 0.1\n2 3 0.1\n", "m.soq", 1);
  EXPECT_EQ(one.name, "m.soq");
  EXPECT_EQ(one.groups, 1);
  EXPECT_EQ(parse_measured_curve("1 2\n2 3\n", "m.soq").groups, 1);
}

TEST(MeasuredCurve, BadGroupChoicesAndMalformedGroupLines) {
  const struct {
    const char* text;
    int group;
    const char* message;
  } cases[] = {
      {"1 2 0.1 3 0.1\n2 2 0.1 3 0.1\n", 3, "m.dcs01 holds 2 detector groups: there is no group 3"},
      {"1 2 0.1\n2 3 0.1\n", 2, "m.dcs01 holds one curve, not detector groups: there is no group 2"},
      {"1 2 0.1 3 0.1\n2 2 0.1 3 0.1\n", -1, "m.dcs01: detector groups count from 1, not -1"},
      {"1 2 0.1 3 0.1\n2 2 0.1\n", 1, "m.dcs01, line 2: expected 5 columns like the first data line, found 3"},
      {"1 2 0.1 3 0.1\n2 2 0.1 x 0.1\n", 1, "m.dcs01, line 2: 'x' is not a number"},
      {"1 2 0.1 3 0.1\n2 2 0.1 3 -0.1\n", 2,
       "m.dcs01, line 2: the error of group 2 (column 5) cannot be negative"},
      {"1 2 0.1 3 0.1\n1 2 0.1 3 0.1\n", 2, "m.dcs01, line 2: the x values must increase from line to line"},
      {"1 2 0.1 3 0.1 4\n", 1,
       "m.dcs01, line 1: expected 2 columns (x, y) or 3 (x, y, error), or an odd number from 5 (x, then value and "
       "error per detector group), found 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_measured_curve(c.text, "m.dcs01", c.group);
      ADD_FAILURE() << "no error";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Another group's negative error does not matter to the group read.
  EXPECT_THAT(parse_measured_curve("1 2 0.1 3 -1\n2 2 0.1 3 0.1\n", "m.dcs01", 1).y, ElementsAre(2.0, 2.0));
}

TEST(MeasuredCurve, FormatsForFileDialogs) {
  const std::string filter = measured_file_filter();
  for (const char* pattern : {"*.mint01", "*.dcs01", "*.soq", "*.sq", "*.fq", "*.gr", "*.txt", "*.csv"})
    EXPECT_THAT(filter, HasSubstr(pattern));
  EXPECT_THAT(filter, ::testing::StartsWith("Measured data (*.mint01 "));
  EXPECT_THAT(filter, ::testing::EndsWith(";;All files (*)"));
  // *.gr belongs to two formats but is listed once among all measured data.
  const std::string all = filter.substr(0, filter.find(";;"));
  EXPECT_EQ(all.find("*.gr"), all.rfind("*.gr"));
}

TEST(MeasuredCurve, FileReadAndMissingFile) {
  test::TempDir dir;
  const auto path = dir / "fq.csv";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read. The header starts with # and so counts as a comment.
  std::ofstream(path) << "#Q,F(Q)\n0.1,0.0\n0.2,0.3\n";
  const MeasuredCurve curve = read_measured_curve(path.string());
  EXPECT_EQ(curve.name, "fq.csv");
  EXPECT_THAT(curve.y, ElementsAre(0.0, 0.3));
  EXPECT_THROW(read_measured_curve((dir / "absent.txt").string()), core::FileSystemError);
}

// Model y = 2x on 0..2; measured points at 0.5 (1.5 +- 0.5), 1.5 (2.5 +- 1)
// and 3 (outside the model, ignored). Interpolated model 1 and 3:
// R = sqrt((0.25 + 0.25) / (2.25 + 6.25)) = sqrt(1/17),
// chi2/N = ((0.5/0.5)^2 + (0.5/1)^2) / 2 = 0.625.
TEST(MeasuredCurve, AgreementOfATinyExampleByHand) {
  MeasuredCurve measured{"m", {0.5, 1.5, 3.0}, {1.5, 2.5, 9.0}, std::vector<double>{0.5, 1.0, 1.0}};
  const auto agreement = curve_agreement({0, 1, 2}, {0, 2, 4}, measured);
  ASSERT_TRUE(agreement);
  EXPECT_EQ(agreement->points, 2);
  EXPECT_NEAR(agreement->r_factor, std::sqrt(1.0 / 17.0), 1e-15);
  ASSERT_TRUE(agreement->chi2);
  EXPECT_NEAR(*agreement->chi2, 0.625, 1e-15);
  EXPECT_EQ(agreement_text(*agreement), "R = 0.2425 over 2 points, chi2/N = 0.625");

  // A curved model is interpolated between its own points, not fitted: at 1.5
  // between (1, 1) and (2, 4) the model is 2.5; at the ends the end values.
  measured = {"m", {0.0, 1.5, 2.0}, {1.0, 2.0, 4.0}, std::nullopt};
  const auto curved = curve_agreement({0, 1, 2}, {0, 1, 4}, measured);
  ASSERT_TRUE(curved);
  EXPECT_EQ(curved->points, 3);
  EXPECT_NEAR(curved->r_factor, std::sqrt((1.0 + 0.25 + 0.0) / (1.0 + 4.0 + 16.0)), 1e-15);
  // Without measured errors there is nothing to weight by, so chi2 stays empty and the text below
  // drops that part.
  EXPECT_FALSE(curved->chi2);
  EXPECT_EQ(agreement_text(*curved), "R = 0.2440 over 3 points");

  // Identical curves agree perfectly.
  measured = {"m", {0, 1, 2}, {0, 1, 4}, std::vector<double>{1, 1, 1}};
  EXPECT_EQ(curve_agreement({0, 1, 2}, {0, 1, 4}, measured)->r_factor, 0.0);
}

// Points without an error (zero or an empty field) count in R, not in chi2.
// Model y = x; measured 1.5 at 1 (error 0.5), 2.5 at 2 (no error), 3 at 3 (error 1):
// chi2/N = ((0.5/0.5)^2 + 0) / 2 = 0.5; R = sqrt((0.25 + 0.25) / (2.25 + 6.25 + 9)).
TEST(MeasuredCurve, PointsWithoutErrorsAreUnweighted) {
  const MeasuredCurve measured = parse_measured_curve("1 1.5 0.5\n2 2.5\n3 3 1\n", "m");
  ASSERT_TRUE(measured.errors);
  EXPECT_THAT(*measured.errors, ElementsAre(0.5, 0.0, 1.0));
  const auto a = curve_agreement({0, 4}, {0, 4}, measured);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->points, 3);
  EXPECT_EQ(a->weighted_points, 2);
  EXPECT_NEAR(*a->chi2, 0.5, 1e-15);
  EXPECT_NEAR(a->r_factor, std::sqrt(0.5 / 17.5), 1e-15);
  EXPECT_EQ(a->x_low, 1);
  EXPECT_EQ(a->x_high, 3);

  // Without any error above zero there is no chi2.
  const auto none = curve_agreement({0, 4}, {0, 4}, parse_measured_curve("1 1 0\n2 2 0\n", "m"));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->weighted_points, 0);
  EXPECT_FALSE(none->chi2);
}

// Model y = x, measured 2x + 1 at x = 1, 2, 3 (3, 5, 7; sum d^2 = 83). Scale
// alone: s = sum m d / sum m^2 = 34 / 14; scale and offset: exactly 2 and 1.
TEST(MeasuredCurve, FittedScaleAndOffset) {
  const MeasuredCurve measured{"m", {1, 2, 3}, {3, 5, 7}, std::vector<double>{1, 1, 1}};
  const auto scaled = curve_agreement({0, 4}, {0, 4}, measured);
  ASSERT_TRUE(scaled);
  const double s = 34.0 / 14.0;
  EXPECT_NEAR(scaled->scale, s, 1e-14);
  EXPECT_FALSE(scaled->offset);
  const double squares = std::pow(s - 3, 2) + std::pow(2 * s - 5, 2) + std::pow(3 * s - 7, 2);
  EXPECT_NEAR(scaled->r_scaled, std::sqrt(squares / 83.0), 1e-14);
  EXPECT_NEAR(*scaled->chi2_scaled, squares / 3, 1e-13);
  // Unscaled: residuals 2, 3, 4.
  EXPECT_NEAR(scaled->r_factor, std::sqrt(29.0 / 83.0), 1e-14);
  EXPECT_EQ(scaled_agreement_text(*scaled), fmt::format("scale {:.4g}: R = {:.4f}, chi2/N = {:.4g}", s,
                                                         scaled->r_scaled, *scaled->chi2_scaled));

  const auto line = curve_agreement({0, 4}, {0, 4}, measured, true);
  ASSERT_TRUE(line && line->offset);
  EXPECT_NEAR(line->scale, 2.0, 1e-13);
  EXPECT_NEAR(*line->offset, 1.0, 1e-13);
  EXPECT_NEAR(line->r_scaled, 0.0, 1e-13);
  EXPECT_THAT(scaled_agreement_text(*line), ::testing::StartsWith("scale 2, offset 1: R = 0.0000"));

  // A constant model: only the offset can move it (d - m has mean 4).
  const auto flat = curve_agreement({0, 4}, {1, 1}, measured, true);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->scale, 1.0);
  EXPECT_NEAR(*flat->offset, 4.0, 1e-14);
}

TEST(MeasuredCurve, NoAgreementWithoutCommonPoints) {
  const MeasuredCurve far{"m", {5, 6}, {1, 1}, std::nullopt};
  EXPECT_FALSE(curve_agreement({0, 1, 2}, {0, 1, 4}, far));
  // These points lie inside the model range, but the sum of squared measured y, the denominator of
  // R, is zero.
  const MeasuredCurve zero{"m", {0.5, 1.0}, {0, 0}, std::nullopt};
  EXPECT_FALSE(curve_agreement({0, 1, 2}, {0, 1, 4}, zero));
  EXPECT_FALSE(curve_agreement({0}, {0}, zero));
}

}  // namespace
}  // namespace vitrel::computation
