#include "computation/measured_comparison.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "computation/pair_distribution.hpp"
#include "core/errors.hpp"

namespace vitrel::computation {
namespace {

using ::testing::HasSubstr;

constexpr double pi = 3.14159265358979323846;

core::Positions rows(std::initializer_list<std::array<double, 3>> points) {
  core::Positions p(static_cast<Eigen::Index>(points.size()), 3);
  Eigen::Index i = 0;
  for (const auto& point : points) p.row(i++) << point[0], point[1], point[2];
  return p;
}

core::Atoms silica_like() {
  return core::Atoms(rows({{0, 0, 0}, {1.6, 0, 0}, {0, 1.6, 0.3}}), 1.0, {"Si", "O", "O"},
                     std::make_shared<core::CubicVolume>(6.0));
}

// <b>^2 in barn from Sears' coherent lengths: Si 4.1491 fm (1/3), O 5.803 fm (2/3).
const double mean_b2 = std::pow((4.1491 + 2 * 5.803) / 3, 2) / 100;

MeasuredCurve curve_of(const std::vector<double>& x, const std::vector<double>& y) { return {"m", x, y, {}}; }

// Measured curves made by hand from the model's own S(Q) and g(r), their
// oscillating part times 0.5: R = |1 - 0.5| / 0.5 = 1 and the fitted scale
// 0.5 in every quantity; the constant parts (1 of S and g, 4 pi rho r <b>^2
// of T) neither scaled nor counted.
TEST(MeasuredComparison, TheModelIsConvertedToTheMeasuredQuantity) {
  const core::Atoms atoms = silica_like();
  const core::PdfGroup pdf = calculate_pdf(atoms);
  const Composition comp = composition(atoms, pdf.q);
  const double rho = 3 / 216.0;
  std::vector<double> iq, sq, fq, sq1, gr, Gr, Dr, Tr;
  for (std::size_t i = 0; i < pdf.q.size(); ++i) {
    const double s = pdf.sq_neutron[i];
    iq.push_back(0.5 * mean_b2 * (s - 1));
    sq.push_back(1 + 0.5 * (s - 1));
    fq.push_back(0.5 * pdf.q[i] * (s - 1));
    sq1.push_back(0.5 * (s - 1));
  }
  for (std::size_t k = 0; k < pdf.r.size(); ++k) {
    const double r = pdf.r[k], g = pdf.gr_neutron[k];
    gr.push_back(1 + 0.5 * (g - 1));
    Gr.push_back(0.5 * 4 * pi * rho * r * (g - 1));
    Dr.push_back(0.5 * mean_b2 * 4 * pi * rho * r * (g - 1));
    Tr.push_back(4 * pi * rho * r * mean_b2 + 0.5 * mean_b2 * 4 * pi * rho * r * (g - 1));
  }
  const struct {
    MeasuredQuantity quantity;
    const std::vector<double>* y;
  } cases[] = {{MeasuredQuantity::Iq, &iq}, {MeasuredQuantity::Sq, &sq}, {MeasuredQuantity::Fq, &fq},
               {MeasuredQuantity::SqMinus1, &sq1}, {MeasuredQuantity::gr, &gr}, {MeasuredQuantity::Gr, &Gr},
               {MeasuredQuantity::Dr, &Dr}, {MeasuredQuantity::Tr, &Tr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(measured_quantity_name(c.quantity));
    const auto& x = is_real_space(c.quantity) ? pdf.r : pdf.q;
    const Comparison result = compare_with_measured(pdf, comp, curve_of(x, *c.y), c.quantity, true);
    ASSERT_TRUE(result.agreement);
    EXPECT_NEAR(result.agreement->r_factor, 1.0, 1e-9);
    EXPECT_NEAR(result.agreement->scale, 0.5, 1e-9);
    EXPECT_NEAR(result.agreement->r_scaled, 0.0, 1e-9);
    EXPECT_EQ(result.agreement->points, static_cast<int>(x.size()));
    EXPECT_EQ(result.model.x, x);
  }
  // The converted i(Q) is <b>^2 [S(Q) - 1] of the model's own neutron S(Q).
  const ModelFunction i = model_in_quantity(pdf, comp, MeasuredQuantity::Iq, true);
  for (std::size_t k = 0; k < pdf.q.size(); k += 29) EXPECT_NEAR(i.y[k], mean_b2 * (pdf.sq_neutron[k] - 1), 1e-12);
  const ModelFunction s1 = model_in_quantity(pdf, comp, MeasuredQuantity::SqMinus1, false);
  EXPECT_NEAR(s1.y[40], pdf.sq_xray[40] - 1, 1e-15);
  EXPECT_EQ(s1.label, "X-ray S(Q) - 1");
}

TEST(MeasuredComparison, QuantityNamesAndRefusals) {
  EXPECT_EQ(measured_quantity_from_name("sq-1"), MeasuredQuantity::SqMinus1);
  EXPECT_EQ(measured_quantity_from_name("Gr"), MeasuredQuantity::Gr);
  EXPECT_THAT([] { measured_quantity_from_name("GR"); },
              ::testing::ThrowsMessage<core::ValueError>(
                  "Unknown measured quantity 'GR'; choose one of: iq, fq, sq, sq-1, gr, Gr, Dr, Tr"));
  EXPECT_EQ(quantity_of_key("neutron_iq"), MeasuredQuantity::Iq);
  EXPECT_EQ(quantity_of_key("xray_Gr"), MeasuredQuantity::Gr);
  EXPECT_EQ(quantity_of_key("neutron_Gpr"), std::nullopt);
  EXPECT_EQ(model_key_for(MeasuredQuantity::SqMinus1, true), "neutron_sq");
  EXPECT_EQ(model_key_for(MeasuredQuantity::gr, false), "xray_gr");
  EXPECT_THAT([] { model_key_for(MeasuredQuantity::Tr, false); },
              ::testing::ThrowsMessage<core::ValueError>(HasSubstr("Tr is a neutron function")));
}

// Two Gaussians (0.5 high at 1.5, 1 high at 5) and a dip below zero, with a
// small deterministic ripple: the ripple makes no peak, the dip is none.
TEST(MeasuredComparison, PeaksOfAKnownCurve) {
  std::vector<double> x, y;
  for (int i = 0; i <= 1000; ++i) {
    const double t = i * 0.01;
    x.push_back(t);
    y.push_back(0.5 * std::exp(-std::pow(t - 1.5, 2) / 0.02) + std::exp(-std::pow(t - 5, 2) / 0.18) -
                0.4 * std::exp(-std::pow(t - 3, 2) / 0.1) + 0.01 * std::sin(37.0 * t * t));
  }
  const PeakPositions peaks = peak_positions(x, y, 0.05);
  ASSERT_TRUE(peaks.first && peaks.main);
  EXPECT_NEAR(*peaks.first, 1.5, 0.01);
  EXPECT_NEAR(*peaks.main, 5.0, 0.01);

  // The second peak highest only when it is: halve it below the first.
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] > 4) y[i] *= 0.3;
  EXPECT_NEAR(*peak_positions(x, y, 0.05).main, 1.5, 0.01);

  // A rising curve (its maximum at the end) and one below zero have none.
  const PeakPositions rising = peak_positions({0, 1, 2, 3}, {0, 1, 2, 3}, 0.5);
  EXPECT_FALSE(rising.first || rising.main);
  const PeakPositions below = peak_positions({0, 1, 2, 3, 4}, {-3, -1, -0.5, -1, -3}, 0.5);
  EXPECT_FALSE(below.first);
}

}  // namespace
}  // namespace vitrel::computation
