// Frame selection and the averages over frames: values by hand on records of
// two or three points.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"
#include "core/errors.hpp"
#include "core/hdf5.hpp"
#include "pipeline/frame_analyses.hpp"
#include "results_fixture.hpp"
#include "test_support.hpp"

namespace vitrel::pipeline {
namespace {

// Frame numbers count from 0 and a range includes both ends, so "0,3-4" gives 0, 3, 4. Blanks
// around numbers are ignored, and "1-1" is a valid range of one frame.
TEST(FrameSelection, ListsRangesAndAll) {
  struct Case {
    std::string text;
    int frames;
    std::vector<int> expected;
  };
  for (const auto& c : std::vector<Case>{{"all", 3, {0, 1, 2}},
                                         {"all", 1, {0}},
                                         {"2", 5, {2}},
                                         {"0,3-4", 5, {0, 3, 4}},
                                         {" 4 , 1-2 ", 5, {4, 1, 2}},  // the order given
                                         {"1-1", 2, {1}}})
    EXPECT_EQ(select_frames(c.text, c.frames), c.expected) << c.text;
}

// Two rules are kept apart: text that does not parse gets the syntax message, while a well-formed
// number past the last frame gets the range message. "0-9" on 5 frames names frame 5, the first
// one that is absent, not the end of the range. "-1" counts as bad syntax, not as a frame out of
// range.
TEST(FrameSelection, RefusalsNameTheRule) {
  struct Case {
    std::string text;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"5", "--frames: frame 5 is not in the file, which has 5 frames (0 ... 4)."},
           {"0-9", "--frames: frame 5 is not in the file, which has 5 frames (0 ... 4)."},
           {"3-1", "--frames expects 'all' or frame numbers from 0 and ranges such as 0,3-5, not '3-1'."},
           {"-1", "--frames expects 'all' or frame numbers from 0 and ranges such as 0,3-5, not '-1'."},
           {"", "--frames expects 'all' or frame numbers from 0 and ranges such as 0,3-5, not ''."},
           {"a,b", "--frames expects 'all' or frame numbers from 0 and ranges such as 0,3-5, not 'a,b'."}}) {
    try {
      select_frames(c.text, 5);
      // Without this line a selection that throws nothing would let the case pass unnoticed.
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Builds a record with one pair column and a single Q point at 1.0. The same g fills every
// real-space curve and the same sq every S(Q) field, so one hand-computed mean holds for all of
// them.
core::PdfGroup pdf_of(std::vector<double> r, std::vector<double> g, double sq) {
  core::PdfGroup pdf;
  pdf.dr = 0.5;
  pdf.r = r;
  pdf.q = {1.0};
  pdf.partial_gr = core::Table{r.size(), 1, g};
  pdf.gr_neutron = pdf.Gr_neutron = pdf.Tr_neutron = pdf.Nr_neutron = g;
  pdf.partial_sq = core::Table{1, 1, {sq}};
  pdf.sq_neutron = pdf.sq_xray = {sq};
  return pdf;
}

TEST(FrameAverages, PdfIsThePointwiseMeanOnTheShortestRange) {
  // A frame of a smaller cell reaches a shorter half box: the mean stops there.
  const auto mean = average_pdf({pdf_of({0, 0.5, 1.0}, {0, 2, 4}, 1.0), pdf_of({0, 0.5}, {1, 1}, 3.0)});
  EXPECT_EQ(mean.r, (std::vector<double>{0, 0.5}));
  EXPECT_EQ(mean.partial_gr.rows, 2u);
  // Only the two common points are averaged: (0 + 1) / 2 = 0.5 and (2 + 1) / 2 = 1.5. The 4 at r =
  // 1.0 has no partner and is dropped.
  EXPECT_EQ(mean.partial_gr.values, (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(mean.Nr_neutron, (std::vector<double>{0.5, 1.5}));
  // The cut in r does not touch the Q side: (1.0 + 3.0) / 2 = 2.0.
  EXPECT_EQ(mean.sq_xray, (std::vector<double>{2.0}));
  EXPECT_EQ(mean.partial_sq.values, (std::vector<double>{2.0}));
}

TEST(FrameAverages, PdfOfOtherPairsOrQPointsIsRefused) {
  auto other_pairs = pdf_of({0, 0.5}, {1, 1, 1, 1}, 1.0);
  // Two columns instead of one, as for a system with more element pairs; r and q still match the
  // first record.
  other_pairs.partial_gr = core::Table{2, 2, {1, 1, 1, 1}};
  auto other_q = pdf_of({0, 0.5}, {1, 1}, 1.0);
  // Only the position of the Q point differs, not the number of points, so comparing sizes alone
  // would miss it.
  other_q.q = {2.0};
  for (const auto& second : {other_pairs, other_q})
    EXPECT_THROW(average_pdf({pdf_of({0, 0.5}, {1, 1}, 1.0), second}), core::ValueError);
  // No frames means no mean to give, so an empty list throws as well.
  EXPECT_THROW(average_pdf({}), core::ValueError);
}

TEST(FrameAverages, CoordinationCountsAbsentNumbersAndElementsAsZero) {
  core::CoordinationNumberGroup a{{"Si"}, {3, 4}, core::Table{1, 2, {1, 3}}};
  // Tables are filled row by row, one row per element and one column per coordination number: Si
  // has 2 and 2, O has 6 and 0 for CN4 and CN5.
  core::CoordinationNumberGroup b{{"Si", "O"}, {4, 5}, core::Table{2, 2, {2, 2, 6, 0}}};
  const auto mean = average_coordination({a, b});
  EXPECT_EQ(mean.elements, (std::vector<std::string>{"Si", "O"}));
  // The columns of the mean are the union of both number lists. The divisor stays at two frames
  // even where one lacks the element: O at CN4 is (0 + 6) / 2 = 3.
  EXPECT_EQ(mean.coord_num, (std::vector<std::int64_t>{3, 4, 5}));
  // Si: CN3 (1 + 0) / 2, CN4 (3 + 2) / 2, CN5 (0 + 2) / 2; O: only in b.
  EXPECT_EQ(mean.list_counts.values, (std::vector<double>{0.5, 2.5, 1.0, 0.0, 3.0, 0.0}));
}

TEST(FrameAverages, BondAnglesUniteTriosAndRefuseOtherBins) {
  core::BondAngleGroup a{2, {0, 90, 180}, core::Table{1, 3, {0.5, 0.5, 0}}, {"O-Si-O"}};
  core::BondAngleGroup b{2, {0, 90, 180}, core::Table{1, 3, {0, 1, 0}}, {"Si-O-Si"}};
  const auto mean = average_bond_angles({a, b});
  EXPECT_EQ(mean.trios, (std::vector<std::string>{"O-Si-O", "Si-O-Si"}));
  // A trio missing from a frame counts as zero there, so each row is halved: 0.5 / 2 = 0.25 for
  // O-Si-O and 1 / 2 = 0.5 for Si-O-Si.
  EXPECT_EQ(mean.ncth.values, (std::vector<double>{0.25, 0.25, 0, 0, 0.5, 0}));
  // Same trio as in a, but three bins with four angles instead of two with three: the columns no
  // longer stand for the same angles.
  core::BondAngleGroup finer{3, {0, 60, 120, 180}, core::Table{1, 4, {0, 1, 0, 0}}, {"O-Si-O"}};
  EXPECT_THROW(average_bond_angles({a, finer}), core::ValueError);
}

// A stored result over frames whose parts do not fit is refused, naming what.
TEST(StoredFramesGroup, PartsThatDoNotFitAreRefused) {
  test::TempDir dir;
  const auto atoms = test::ten_atoms();
  const auto example = core::StoredPdfFrames::example(*atoms);
  struct Case {
    std::string what;
    // Runs on a group that was just written complete, so each case differs from a readable result
    // by one defect.
    std::function<void(core::h5::Group&)> damage;
    std::string message;
  };
  // Removing an absent member does nothing, so the "missing frame" case depends on the example
  // really holding a group named frame2. If the example's frames are renumbered, change that name
  // too.
  const std::vector<Case> cases{
      {"twice", [](core::h5::Group& g) { g.remove("frames"); g.write("frames", std::vector<std::int64_t>{0, 0}, {2}); },
       "frame 0 of a result over frames is negative or listed twice"},
      {"negative", [](core::h5::Group& g) { g.remove("frames"); g.write("frames", std::vector<std::int64_t>{-2}, {1}); },
       "frame -2 of a result over frames is negative or listed twice"},
      {"no frames", [](core::h5::Group& g) { g.remove("frames"); g.write("frames", std::vector<std::int64_t>{}, {0}); },
       "must list one or more frame numbers"},
      {"missing frame", [](core::h5::Group& g) { g.remove("frame2"); }, "lacks its group 'frame2'"},
      {"no mean", [](core::h5::Group& g) { g.remove("mean"); }, "has no 'mean' group"},
  };
  for (const auto& c : cases) {
    const auto path = dir / "frames.hdf5";
    {
      // All cases share one path, so creating the file has to replace the one left by the case
      // before. The enclosing scope ends the writing handle before the file is opened for reading.
      auto file = core::h5::File::create(path);
      auto group = file.root().create_group(core::StoredPdfFrames::name);
      core::StoredPdfFrames::write(group, example);
      c.damage(group);
    }
    const auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
    try {
      core::StoredPdfFrames::read(file.root().open_group(core::StoredPdfFrames::name));
      ADD_FAILURE() << c.what << " was read";
    } catch (const core::h5::Error& e) {
      // A substring search, since the full message may carry more text around the part checked
      // here.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace vitrel::pipeline
