/*
 * Checks the conversions between structure factor formalisms and the derived scattering functions
 * by recomputing each result along a second route. The Formalisms tests feed small hand-made
 * tables of Faber-Ziman partials to ashcroft_langreth and bhatia_thornton, then compare the cross
 * sections rebuilt from the converted and the original partials. The ModelFunctions tests start
 * from three atoms in a cube, run calculate_pdf, pass its q grid to composition, and hand both
 * results to model_function. The expected values there come from scattering lengths, form factors
 * and the stored partials. No state passes between tests.
 */
#include "computation/diffraction_functions.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "computation/pair_distribution.hpp"
#include "computation/scattering_data.hpp"
#include "core/errors.hpp"

namespace vitrel::computation {
namespace {

using ::testing::HasSubstr;

constexpr double pi = 3.14159265358979323846;

// Hand-made Faber-Ziman partials: a few Q rows, pair columns a <= b.
core::Table table(std::size_t rows, std::size_t columns, std::vector<double> values) {
  return core::Table{rows, columns, std::move(values)};
}

// Index of pair (a, b) in the a <= b row order.
std::size_t pair(std::size_t a, std::size_t b, std::size_t n) {
  // The table has one column per unordered pair, so swapping lets the full double loops below ask
  // for (b, a) as well as (a, b).
  if (a > b) std::swap(a, b);
  // For n = 3 the order is 00, 01, 02, 11, 12, 22: pair (1, 2) gives 1 * (6 - 1 - 1) / 2 + 2 = 4.
  // The product is even for every a, so the integer division is exact.
  return a * (2 * n - a - 1) / 2 + b;
}

// The Faber-Ziman total of any scattering lengths b, from the partials.
double faber_ziman_total(const core::Table& s, std::size_t i, const std::vector<double>& c,
                         const std::vector<double>& b) {
  const std::size_t n = c.size();
  double mean = 0, sum = 0;
  for (std::size_t a = 0; a < n; ++a) mean += c[a] * b[a];
  // The loops run over ordered pairs, so an unlike pair counts twice although it has a single
  // column. With every partial equal to 1 the sum is mean * mean and the total is 1.
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t d = 0; d < n; ++d) sum += c[a] * c[d] * b[a] * b[d] * s(i, pair(a, d, n));
  return sum / (mean * mean);
}

// The same total through the cross section dsigma/dOmega = sum_ab b_a b_b sqrt(c_a c_b) S^AL_ab
// and S = [dsigma/dOmega - (<b^2> - <b>^2)] / <b>^2.
double ashcroft_langreth_total(const core::Table& al, std::size_t i, const std::vector<double>& c,
                               const std::vector<double>& b) {
  const std::size_t n = c.size();
  double mean = 0, mean_sq = 0, cross = 0;
  for (std::size_t a = 0; a < n; ++a) {
    mean += c[a] * b[a];
    mean_sq += c[a] * b[a] * b[a];
  }
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t d = 0; d < n; ++d) cross += b[a] * b[d] * std::sqrt(c[a] * c[d]) * al(i, pair(a, d, n));
  // Removing <b^2> - <b>^2 leaves the part that the Faber-Ziman total describes. For uncorrelated
  // atoms al is the identity, so cross equals mean_sq and the result is 1, as in
  // faber_ziman_total.
  return (cross - (mean_sq - mean * mean)) / (mean * mean);
}

TEST(Formalisms, AshcroftLangrethGivesTheSameCrossSectionForAnyScatteringLengths) {
  struct Case {
    const char* name;
    std::vector<double> c;
    core::Table fz;
  };
  const Case cases[] = {
      {"binary", {0.25, 0.75}, table(3, 3, {1.7, 0.4, 1.2, 0.9, 1.3, 0.8, 1.0, 1.0, 1.0})},
      {"ternary",
       {0.2, 0.3, 0.5},
       table(2, 6, {1.6, 0.7, 1.1, 0.5, 1.4, 0.95, 0.85, 1.2, 1.05, 0.6, 1.3, 0.75})},
  };
  // Both totals divide by <b>^2, so new lengths must keep the mean away from zero. The ternary
  // case with -3.7 has 1.16 + 1.245 - 1.85 = 0.555.
  const std::vector<std::vector<double>> lengths = {{5.8, 4.15, -3.7}, {1.0, 2.0, 3.0}, {-3.74, 6.67, 9.4}};
  for (const Case& k : cases) {
    const core::Table al = ashcroft_langreth(k.fz, k.c);
    ASSERT_EQ(al.rows, k.fz.rows);
    ASSERT_EQ(al.columns, k.fz.columns);
    // A copy, because resize drops the third length for the binary case while the ternary case
    // still needs it.
    for (auto b : lengths) {
      b.resize(k.c.size());
      for (std::size_t i = 0; i < al.rows; ++i)
        EXPECT_NEAR(ashcroft_langreth_total(al, i, k.c, b), faber_ziman_total(k.fz, i, k.c, b), 1e-12)
            << k.name << " row " << i;
    }
  }
}

TEST(Formalisms, BhatiaThorntonAgreesWithAshcroftLangrethAndTheCrossSection) {
  const std::vector<double> c{0.25, 0.75};
  const core::Table fz = table(3, 3, {1.7, 0.4, 1.2, 0.9, 1.3, 0.8, 0.2, 2.1, 0.6});
  const core::Table bt = bhatia_thornton(fz, c);
  const core::Table al = ashcroft_langreth(fz, c);
  ASSERT_EQ(bt.columns, 3u);
  const double c1 = c[0], c2 = c[1], s = std::sqrt(c1 * c2);
  for (std::size_t i = 0; i < fz.rows; ++i) {
    const double a11 = al(i, 0), a12 = al(i, 1), a22 = al(i, 2);
    // Bhatia-Thornton in terms of Ashcroft-Langreth.
    EXPECT_NEAR(bt(i, 0), c1 * a11 + c2 * a22 + 2 * s * a12, 1e-12);
    // This term changes sign when the two elements are exchanged. So does db below, which keeps
    // their product in the cross section the same; db must therefore stay first element minus
    // second.
    EXPECT_NEAR(bt(i, 1), c1 * c2 * (a11 - a22) + s * (c2 - c1) * a12, 1e-12);
    EXPECT_NEAR(bt(i, 2), c1 * c2 * (c2 * a11 + c1 * a22 - 2 * s * a12), 1e-12);
    // The cross section from NN, NC, CC: <b>^2 S_NN + 2 <b> db S_NC + db^2 S_CC.
    for (const auto& b : std::vector<std::vector<double>>{{5.8, 4.15}, {-3.74, 6.67}}) {
      const double mean = c1 * b[0] + c2 * b[1], mean_sq = c1 * b[0] * b[0] + c2 * b[1] * b[1], db = b[0] - b[1];
      const double cross = mean * mean * bt(i, 0) + 2 * mean * db * bt(i, 1) + db * db * bt(i, 2);
      EXPECT_NEAR((cross - (mean_sq - mean * mean)) / (mean * mean), faber_ziman_total(fz, i, c, b), 1e-12);
    }
  }
}

TEST(Formalisms, LimitsAndRefusals) {
  const std::vector<double> c{0.4, 0.6};
  // Uncorrelated (every S_ab = 1): S_NN = 1, S_NC = 0, S_CC = c1 c2; AL gives delta_ab.
  const core::Table flat = table(1, 3, {1, 1, 1});
  const core::Table bt = bhatia_thornton(flat, c);
  EXPECT_NEAR(bt(0, 0), 1.0, 1e-15);
  EXPECT_NEAR(bt(0, 1), 0.0, 1e-15);
  EXPECT_NEAR(bt(0, 2), 0.24, 1e-15);
  const core::Table al = ashcroft_langreth(flat, c);
  EXPECT_EQ(al(0, 0), 1.0);
  EXPECT_EQ(al(0, 1), 0.0);
  EXPECT_EQ(al(0, 2), 1.0);
  // Equal scattering lengths: S_NN is the total S(Q).
  const core::Table fz = table(2, 3, {1.7, 0.4, 1.2, 0.9, 1.3, 0.8});
  // The weights are 0.16, 0.48 and 0.36. The unlike pair carries the factor 2 because it has one
  // column, and the sum of 1 means the common scattering length has cancelled.
  const std::vector<double> equal_weights{c[0] * c[0], 2 * c[0] * c[1], c[1] * c[1]};
  const auto total = structure_factor_neutron(fz, equal_weights);
  const core::Table bt2 = bhatia_thornton(fz, c);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(bt2(i, 0), total[i], 1e-12);

  // Six columns do match three elements here, so the refusal is about the number of elements: the
  // number-concentration form is defined for binaries.
  EXPECT_THROW(bhatia_thornton(table(1, 6, {1, 1, 1, 1, 1, 1}), {0.2, 0.3, 0.5}), core::ValueError);
  // Three elements need 3 * 4 / 2 = 6 pair columns, so a table with three does not fit the
  // concentrations.
  EXPECT_THROW(ashcroft_langreth(table(1, 3, {1, 1, 1}), {0.2, 0.3, 0.5}), core::ValueError);
  EXPECT_THROW(window_from_name("hann"), core::ValueError);
}

core::Positions rows(std::initializer_list<std::array<double, 3>> points) {
  // The matrix gets its size first, since Eigen's << only fills coefficients that already exist.
  core::Positions p(static_cast<Eigen::Index>(points.size()), 3);
  Eigen::Index i = 0;
  for (const auto& q : points) p.row(i++) << q[0], q[1], q[2];
  return p;
}

// Two O and one Si in a 6 A cube.
core::Atoms silica_like() {
  // Si comes first in this list, but the partials put O first, so expected values below are
  // written in the order O, Si.
  return core::Atoms(rows({{0, 0, 0}, {1.6, 0, 0}, {0, 1.6, 0.3}}), 1.0, {"Si", "O", "O"},
                     std::make_shared<core::CubicVolume>(6.0));
}

TEST(ModelFunctions, TotalsByHandOnATwoElementStructure) {
  const core::Atoms atoms = silica_like();
  const core::PdfGroup pdf = calculate_pdf(atoms);
  const Composition comp = composition(atoms, pdf.q);
  // O (2/3) b = 5.803 fm, Si (1/3) b = 4.1491 fm: <b>^2 = 27.5805... fm^2 = 0.275805 barn.
  const double mean_b = (2 * 5.803 + 4.1491) / 3, b2 = mean_b * mean_b / 100;
  EXPECT_NEAR(comp.mean_b, mean_b, 1e-12);
  const ModelFunction iq = model_function(pdf, comp, "neutron_iq");
  EXPECT_EQ(iq.unit, "barn/sr/atom");
  ASSERT_EQ(iq.x, pdf.q);
  for (std::size_t i = 0; i < pdf.q.size(); i += 37) EXPECT_NEAR(iq.y[i], b2 * (pdf.sq_neutron[i] - 1), 1e-12);
  // The display label is accepted as well as a key such as neutron_iq.
  const ModelFunction fq = model_function(pdf, comp, "Neutron F(Q)");
  EXPECT_NEAR(fq.y[10], pdf.q[10] * (pdf.sq_neutron[10] - 1), 1e-12);

  // Real space through the partials (pairs O-O, O-Si, Si-Si) and c_a b_a.
  const double cb[2] = {2.0 / 3 * 5.803, 1.0 / 3 * 4.1491};
  // Three atoms in 6^3 = 216 cubic angstroms.
  const double rho = 3 / 216.0;
  const ModelFunction D = model_function(pdf, comp, "neutron_Dr");
  const ModelFunction T = model_function(pdf, comp, "neutron_Tr");
  const ModelFunction Gp = model_function(pdf, comp, "neutron_Gpr");
  const ModelFunction G = model_function(pdf, comp, "neutron_Gr");
  for (std::size_t k : {0u, 20u, 32u, 45u}) {
    const double r = pdf.r[k];
    // The middle term is doubled because O-Si and Si-O share one column. Dividing by 100 again
    // turns fm^2 into barn, so sum can be compared with b2.
    const double sum = (cb[0] * cb[0] * (pdf.partial_gr(k, 0) - 1) + 2 * cb[0] * cb[1] * (pdf.partial_gr(k, 1) - 1) +
                        cb[1] * cb[1] * (pdf.partial_gr(k, 2) - 1)) /
                       100;
    EXPECT_NEAR(D.y[k], 4 * pi * rho * r * sum, 1e-10) << r;
    // T(r) differs from D(r) only by the average-density term, which does not depend on the
    // partials.
    EXPECT_NEAR(T.y[k] - D.y[k], 4 * pi * rho * r * b2, 1e-10) << r;
    EXPECT_NEAR(Gp.y[k], sum / b2, 1e-10) << r;
    EXPECT_NEAR(G.y[k], 4 * pi * rho * r * sum / b2, 1e-10) << r;
  }
  EXPECT_THAT([&] { model_function(pdf, comp, "neutron_xx"); },
              ::testing::ThrowsMessage<core::ValueError>(HasSubstr("neutron_Dr")));
}

TEST(ModelFunctions, XrayIntensityUsesTheMeanFormFactorAtEachQ) {
  const core::Atoms atoms = silica_like();
  const core::PdfGroup pdf = calculate_pdf(atoms);
  const Composition comp = composition(atoms, pdf.q);
  const ModelFunction iq = model_function(pdf, comp, "xray_iq");
  for (std::size_t i : {0u, 100u, 400u}) {
    // This is (Q / 4 pi)^2, that is (sin theta / lambda)^2, the argument on which form factors are
    // tabulated.
    const double s2 = pdf.q[i] * pdf.q[i] / (16 * pi * pi);
    // The mean is taken over atoms before squaring, and anew for each Q because form factors fall
    // off with Q, unlike neutron scattering lengths.
    const double f = (2 * Xray()["O"].form_factor(s2) + Xray()["Si"].form_factor(s2)) / 3;
    EXPECT_NEAR(iq.y[i], f * f * (pdf.sq_xray[i] - 1), 1e-9);
  }
}

TEST(ModelFunctions, StoredFormalismsAndWeights) {
  const core::Atoms atoms = silica_like();
  const core::PdfGroup pdf = calculate_pdf(atoms);
  EXPECT_EQ(pdf.weights_neutron, ncoeff(atoms.symbols, atoms.frac));
  ASSERT_EQ(pdf.weights_xray.rows, pdf.q.size());
  ASSERT_EQ(pdf.weights_xray.columns, 3u);
  // X-ray weights vary with Q, so the sum is checked on sampled rows; the factor 2 of unlike pairs
  // must already be inside the weights for it to reach 1.
  for (std::size_t i = 0; i < pdf.q.size(); i += 50)
    EXPECT_NEAR(pdf.weights_xray(i, 0) + pdf.weights_xray(i, 1) + pdf.weights_xray(i, 2), 1.0, 1e-12);
  EXPECT_EQ(pdf.partial_sq_ashcroft_langreth, ashcroft_langreth(pdf.partial_sq, atoms.frac));
  EXPECT_EQ(pdf.sq_bhatia_thornton, bhatia_thornton(pdf.partial_sq, atoms.frac));
  // Three elements: no Bhatia-Thornton columns.
  const core::Atoms ternary(rows({{0, 0, 0}, {1.6, 0, 0}, {0, 1.6, 0.3}}), 1.0, {"Si", "O", "Na"},
                            std::make_shared<core::CubicVolume>(6.0));
  const core::PdfGroup p3 = calculate_pdf(ternary);
  // A calculation for three elements must leave this table empty rather than throw, although
  // bhatia_thornton itself refuses such input.
  EXPECT_EQ(p3.sq_bhatia_thornton.columns, 0u);
  EXPECT_EQ(p3.partial_sq_ashcroft_langreth.columns, 6u);
}

}  // namespace
}  // namespace vitrel::computation
