/*
 * Checks the X-ray and neutron element tables and the pair weights computed from them. The shared
 * tables from Xray() and Neutron() are compared with literal values; the weights from ncoeff and
 * xcoeff are compared with closed forms that the tests build from scattering lengths or from form
 * factors of the same table. Dictionaries created on the spot cover insertion order and reading
 * from files. Bad input must surface as a core error: ValueError for a gap in the numbering,
 * KeyError for an unknown element, FileSystemError for an absent file.
 */
#include "computation/scattering_data.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "test_support.hpp"

namespace vitrel::computation {
namespace {

using ::testing::HasSubstr;

constexpr double pi = 3.14159265358979323846;

XrayData record(int number, const std::string& symbol, const std::string& name) {
  XrayData r;
  r.number = number;
  r.symbol = symbol;
  r.name = name;
  return r;
}

TEST(ElementsDict, AddsInOrderReplacesAndLooksUp) {
  ElementsDict<XrayData> dict;
  dict.add(record(1, "H", "Hydrogen"));
  dict.add(record(2, "He", "Helium"));
  try {
    // Two elements are stored, so the next new number has to be 3; 4 would leave a gap.
    dict.add(record(4, "Be", "Beryllium"));
    FAIL() << "a gap was accepted";
  } catch (const core::ValueError& e) {
    EXPECT_STREQ(e.what(), "Elements must be added in order");
  }
  XrayData replacement = record(2, "He", "Helium");
  replacement.c = 7;
  // Number 2 is already taken, so this add overwrites the record: the size stays 2 and c becomes
  // 7.
  dict.add(replacement);
  ASSERT_EQ(dict.size(), 2u);
  EXPECT_EQ(dict[2].c, 7);
  for (const char* key : {"He", "HE", "he", "Helium"}) EXPECT_EQ(dict[key].number, 2) << key;
  EXPECT_THROW(dict["Li"], core::KeyError);
  EXPECT_THROW(dict[3], core::KeyError);
  // The range is half open: (1, 2) yields hydrogen alone.
  const auto first = dict.range(1, 2);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].symbol, "H");
}

TEST(Xray, HoldsHydrogenToMeitneriumWithPublishedSilicon) {
  const XrayDict& xray = Xray();
  ASSERT_EQ(xray.size(), 109u);
  EXPECT_EQ(xray[109].symbol, "Mt");
  EXPECT_EQ(xray["SI"].number, 14);
  EXPECT_EQ(xray["Silicon"].number, 14);
  // Values quoted with the Waasmaier-Kirfel table: f0(0) = 13.9989, f0(s = 0.5) = 6.240.
  EXPECT_NEAR(xray["Si"].form_factor(0.0), 13.9989, 5e-5);
  // form_factor takes s squared, so s = 0.5 is passed as 0.25.
  EXPECT_NEAR(xray["Si"].form_factor(0.25), 6.240, 5e-4);
  EXPECT_TRUE(xray["Cf"].has_data);
  // The table still has an entry for Es, but without coefficients; xcoeff must refuse it, as
  // tested further down.
  EXPECT_FALSE(xray["Es"].has_data);
}

TEST(Neutron, RecordsFirstEntriesAndImaginaryParts) {
  const NeutronDict& neutron = Neutron();
  EXPECT_EQ(neutron.size(), 384u);
  struct Case {
    const char* symbol;
    int mass;
    double bc;
  };
  // Natural mixture first for H, Si, O; a single isotope for Na, Be, Pu.
  for (const Case& c : {Case{"H", 0, -3.7390}, Case{"si", 0, 4.1491}, Case{"O", 0, 5.803}, Case{"Na", 23, 3.63},
                        Case{"Be", 9, 7.79}, Case{"Pu", 238, 14.1}}) {
    const NeutronData* first = neutron.first(c.symbol);
    ASSERT_NE(first, nullptr) << c.symbol;
    EXPECT_EQ(first->mass, c.mass) << c.symbol;
    EXPECT_EQ(first->bc, c.bc) << c.symbol;
    EXPECT_EQ(first->complex, "Re");
  }
  // first() reports an absent element by a null pointer, whereas operator[] throws KeyError.
  EXPECT_EQ(neutron.first("Po"), nullptr);
  // The imaginary line of boron keeps the real scattering length intact.
  EXPECT_EQ(neutron["B/0/Re"].bc, 5.30);
  EXPECT_EQ(neutron["B/0/Im"].bc, -0.213);
  EXPECT_EQ(neutron["LI/6/Im"].bc, -0.261);
  EXPECT_EQ(neutron["H/2/Re"].bc, 6.671);
  EXPECT_THROW(neutron["H/9/Re"], core::KeyError);
}

TEST(Ncoeff, OneElementAndSilicaClosedForm) {
  const auto one = ncoeff({"Si"}, {1.0});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_DOUBLE_EQ(one[0], 1.0);

  const double xo = 2.0 / 3.0, xs = 1.0 / 3.0, bo = 5.803, bs = 4.1491;
  // Squared mean scattering length, which makes the three weights add up to 1. Here the mean is
  // 3.869 + 1.383 = 5.252 and the norm 27.58, giving about 0.543 (O-O), 0.388 (O-Si) and 0.069
  // (Si-Si).
  const double norm = (xo * bo + xs * bs) * (xo * bo + xs * bs);
  const auto w = ncoeff({"O", "Si"}, {xo, xs});
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NEAR(w[0], xo * xo * bo * bo / norm, 1e-15);
  EXPECT_NEAR(w[1], 2 * xo * xs * bo * bs / norm, 1e-15);
  EXPECT_NEAR(w[2], xs * xs * bs * bs / norm, 1e-15);
  // Unnormalised: barn, c = x_a x_b b_a b_b / 100 (doubled off the diagonal).
  const auto c = ncoeff({"O", "Si"}, {xo, xs}, false);
  // Products of lengths in fm are in fm^2 and 100 fm^2 make one barn: 10.70 / 100 = 0.107.
  EXPECT_NEAR(c[1], 2 * xo * xs * bo * bs / 100, 1e-15);
}

TEST(Ncoeff, ElementWithoutRecordIsNamed) {
  try {
    ncoeff({"O", "Po"}, {0.5, 0.5});
    FAIL() << "no error";
  } catch (const core::KeyError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Po"));
  }
}

TEST(Xcoeff, OptionsAndNormalisation) {
  const std::vector<double> q{0.0, 1.0, 7.5, 25.0};
  const core::Table one = xcoeff({"O"}, {1.0}, q);
  for (std::size_t i = 0; i < q.size(); ++i) EXPECT_DOUBLE_EQ(one(i, 0), 1.0);

  const double xo = 2.0 / 3.0, xs = 1.0 / 3.0;
  // The last argument picks the divisor, as the checks below spell out: 3 the square of the mean
  // form factor, 2 the mean of the squares, 1 none.
  const core::Table w3 = xcoeff({"O", "Si"}, {xo, xs}, q, 3);
  const core::Table w2 = xcoeff({"O", "Si"}, {xo, xs}, q, 2);
  const core::Table w1 = xcoeff({"O", "Si"}, {xo, xs}, q, 1);
  for (std::size_t i = 0; i < q.size(); ++i) {
    // s = q / (4 pi), hence s^2 = q^2 / (16 pi^2); q = 7.5 gives 56.25 / 157.9 = 0.356.
    const double s2 = q[i] * q[i] / (16 * pi * pi);
    const double fo = Xray()["O"].form_factor(s2), fs = Xray()["Si"].form_factor(s2);
    const double raw[3] = {xo * xo * fo * fo, 2 * xo * xs * fo * fs, xs * xs * fs * fs};
    const double mean = xo * fo + xs * fs, mean_sq = xo * fo * fo + xs * fs * fs;
    for (int p = 0; p < 3; ++p) {
      // Raw products are not scaled to order one, so their tolerance is relative.
      EXPECT_NEAR(w1(i, p), raw[p], 1e-12 * std::abs(raw[p]));
      EXPECT_NEAR(w2(i, p), raw[p] / mean_sq, 1e-12);
      EXPECT_NEAR(w3(i, p), raw[p] / (mean * mean), 1e-12);
    }
    // The square of the two-term mean expands into exactly these three products, so option 3 sums
    // to one at every q.
    EXPECT_NEAR(w3(i, 0) + w3(i, 1) + w3(i, 2), 1.0, 1e-14);
  }
}

TEST(Xcoeff, ElementWithoutFormFactorIsNamed) {
  for (const char* symbol : {"Es", "Xx"}) {
    try {
      xcoeff({"O", symbol}, {0.5, 0.5}, {1.0});
      FAIL() << symbol;
    } catch (const core::KeyError& e) {
      EXPECT_THAT(e.what(), HasSubstr(symbol));
    }
  }
}

TEST(ScatteringFiles, ReadErrorsArePassedOn) {
  test::TempDir dir;
  XrayDict xray;
  EXPECT_THROW(xray.read(dir / "missing.txt"), core::FileSystemError);
  test::write_file(dir / "x.txt", "# comment\nQq 1 2 3 4 5 6 7 8 9 10 11\n");
  EXPECT_THROW(xray.read(dir / "x.txt"), core::KeyError);
  // The other nine numbers are zero, so nothing decays with the argument and the result is 1 + 0.5
  // = 1.5.
  test::write_file(dir / "x.txt", "si 1 0 0 0 0 0 0 0 0 0 0.5\n");
  xray.read(dir / "x.txt");
  EXPECT_DOUBLE_EQ(xray["Si"].form_factor(1.0), 1.5);

  NeutronDict neutron;
  // Two rows with the same symbol and mass: the first becomes the Re record, the second the Im
  // record.
  test::write_file(dir / "n.txt", "Si 0 4.1 0 2.1 0.004 2.2 0.17\nSi 0 -0.5 0 0 0 0 0\n");
  neutron.load(dir / "n.txt");
  EXPECT_EQ(neutron["SI/0/Re"].bc, 4.1);
  EXPECT_EQ(neutron["SI/0/Im"].bc, -0.5);
  EXPECT_EQ(neutron["SI/0/Re"].S_a, 0.17);
  // The dictionary holds silicon for mass 0 alone, and reading a row for mass 29 into it ends in
  // KeyError.
  test::write_file(dir / "n2.txt", "Si 29 4.7 0 2.8 0 2.8 0.1\n");
  EXPECT_THROW(neutron.read(dir / "n2.txt"), core::KeyError);
}

}  // namespace
}  // namespace vitrel::computation
