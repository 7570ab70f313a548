/*
 * Checks how a measured curve is read from text or a file and how it is compared with a model
 * curve. Reading yields a name, x, y and an optional error column, and curve_agreement then
 * interpolates the model at the measured x. Its result is optional, and so is the chi2 inside it,
 * so the tests assert that a value is present before they dereference it. The expected numbers are
 * small enough to work out by hand.
 */
#include "computation/measured_curve.hpp"

#include <cmath>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "test_support.hpp"

namespace vitrel::computation {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(MeasuredCurve, ReadsCommentsCommasBlanksAndAnErrorColumn) {
  // The three data lines mix comma, tab, runs of spaces and a space before a comma, plus a CRLF
  // ending, a leading plus sign and both exponent letters. They must still give three columns
  // each, for example 5E-2 read as 0.05.
  const std::string text =
      "# S(Q) from the reduction\n"
      "  # indented comment\n"
      "\n"
      "0.5, 1.25, 0.1\r\n"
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
      {"1\n", "m.txt, line 1: expected 2 columns (x, y) or 3 (x, y, error), found 1"},
      {"1 2 3 4\n", "m.txt, line 1: expected 2 columns (x, y) or 3 (x, y, error), found 4"},
      {"# c\n1 2 0.1\n2 3\n", "m.txt, line 3: expected 3 columns like the first data line, found 2"},
      {"1 2\n2 abc\n", "m.txt, line 2: 'abc' is not a number"},
      {"1 2\n2 3x\n", "m.txt, line 2: '3x' is not a number"},
      {"1 2\n2 nan\n", "m.txt, line 2: 'nan' is not a number"},
      {"1 2\n1 3\n", "m.txt, line 2: the x values must increase from line to line"},
      {"2 2\n1 3\n", "m.txt, line 2: the x values must increase from line to line"},
      {"1 2 0.1\n2 3 0\n", "m.txt, line 2: the error (third column) must be positive"},
      {"# only a comment\n1 2\n", "m.txt: fewer than two data points (lines of x, y and an optional error)"},
      {"", "m.txt: fewer than two data points (lines of x, y and an optional error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_measured_curve(c.text, "m.txt");
      // ADD_FAILURE records the failure without leaving the function, so the remaining cases still
      // run.
      ADD_FAILURE() << "no error";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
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
