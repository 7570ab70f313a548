#pragma once
// Plain reference computations over all atom pairs of a cubic cell, written
// independently of the library: neighbours by minimum image or by plain
// distance, coordination counts, bond angles and tetrahedral order.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace vitrel::gui::testing::brute {

using Point = std::array<double, 3>;

struct Structure {
  std::vector<Point> positions;
  std::vector<std::string> elements;
  double edge = 0;  // cubic cell edge; 0: no periodic images
};

// Centre -> partner vectors (partner minus centre, nearest image when the cell is periodic).
struct Neighbour {
  int index;
  Point vector;
};
using Neighbours = std::vector<std::vector<Neighbour>>;

// `cutoff(a, b)` is the largest bonded distance of two elements, negative for none.
inline Neighbours neighbours(const Structure& s, const std::function<double(const std::string&, const std::string&)>& cutoff) {
  const std::size_t n = s.positions.size();
  Neighbours result(n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const double limit = cutoff(s.elements[i], s.elements[j]);
      if (limit <= 0) continue;
      Point d{};
      double d2 = 0;
      for (int k = 0; k < 3; ++k) {
        d[k] = s.positions[j][k] - s.positions[i][k];
        if (s.edge > 0) d[k] -= s.edge * std::round(d[k] / s.edge);
        d2 += d[k] * d[k];
      }
      if (d2 > limit * limit) continue;
      result[i].push_back({static_cast<int>(j), d});
      result[j].push_back({static_cast<int>(i), {-d[0], -d[1], -d[2]}});
    }
  return result;
}

inline std::size_t bond_count(const Neighbours& nb) {
  std::size_t twice = 0;
  for (const auto& list : nb) twice += list.size();
  return twice / 2;
}

// element -> coordination number -> atoms
inline std::map<std::string, std::map<int, int>> coordination(const Structure& s, const Neighbours& nb) {
  std::map<std::string, std::map<int, int>> counts;
  for (std::size_t i = 0; i < nb.size(); ++i) ++counts[s.elements[i]][static_cast<int>(nb[i].size())];
  return counts;
}

inline double angle_degrees(const Point& a, const Point& b) {
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  return std::acos(std::clamp(dot / (na * nb), -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// "end-centre-end" -> histogram over nth + 1 bins of width 180/nth centred on
// 0, 180/nth, ..., 180 (halfway goes down); ends named in sorted order.
inline std::map<std::string, std::vector<double>> angle_histograms(const Structure& s, const Neighbours& nb, int nth) {
  std::map<std::string, std::vector<double>> rows;
  const double width = 180.0 / nth;
  for (std::size_t c = 0; c < nb.size(); ++c)
    for (std::size_t p = 0; p < nb[c].size(); ++p)
      for (std::size_t q = p + 1; q < nb[c].size(); ++q) {
        std::string a = s.elements[static_cast<std::size_t>(nb[c][p].index)];
        std::string b = s.elements[static_cast<std::size_t>(nb[c][q].index)];
        if (b < a) std::swap(a, b);
        auto& row = rows[a + "-" + s.elements[c] + "-" + b];
        row.resize(static_cast<std::size_t>(nth) + 1);
        const double theta = angle_degrees(nb[c][p].vector, nb[c][q].vector);
        ++row[static_cast<std::size_t>(std::ceil((theta - width / 2) / width))];
      }
  return rows;
}

// q = 1 - 3/8 sum over corner pairs of (cos psi + 1/3)^2.
inline double tetrahedral_q(const std::vector<Point>& vectors) {
  double sum = 0;
  for (std::size_t j = 0; j < vectors.size(); ++j)
    for (std::size_t k = j + 1; k < vectors.size(); ++k) {
      const double c = std::cos(angle_degrees(vectors[j], vectors[k]) * std::numbers::pi / 180.0) + 1.0 / 3.0;
      sum += c * c;
    }
  return 1.0 - 3.0 / 8.0 * sum;
}

}  // namespace vitrel::gui::testing::brute
