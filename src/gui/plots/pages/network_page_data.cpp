/*
 * Condenses a network record into per-former rows, totals over the anions and a pair table, then
 * prints that summary as plain text. network_summary() does the counting and network_export_text()
 * only formats what it returns. Fractions go through share(), so an empty category prints as zero.
 */
#include "gui/plots/pages/network_page_data.hpp"

#include <fmt/format.h>

#include "computation/plot_export.hpp"

namespace vitrel::gui {

namespace {

// A zero or negative whole gives 0.0 rather than a division by zero, so a former without atoms
// shows zeros, not NaN.
double share(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

}  // namespace

NetworkSummary network_summary(const core::NetworkGroup& n) {
  NetworkSummary s;
  const auto& t = n.q_counts;
  for (std::size_t f = 0; f < n.formers.size(); ++f) {
    FormerSummary row;
    row.former = n.formers[f];
    std::int64_t total = 0;
    // q_counts is stored row by row, one row per former: with 5 columns, former 1 and q = 2 read
    // element 7. A former beyond the last row keeps empty lists.
    for (std::size_t q = 0; q < t.columns && f < t.rows; ++q) {
      row.q_counts.push_back(t.values[f * t.columns + q]);
      total += row.q_counts.back();
    }
    for (const auto c : row.q_counts) row.q_fractions.push_back(share(c, total));
    const std::int64_t around = f < n.anions_around.size() ? n.anions_around[f] : 0;
    const std::int64_t bridging = f < n.bridging_around.size() ? n.bridging_around[f] : 0;
    row.bridging = share(bridging, around);
    // The complement is taken only when there are anions around the former. With 3 bridging of 4
    // the row holds 0.75 and 0.25; with none around, both stay 0 instead of claiming 1.0
    // non-bridging.
    row.non_bridging = around > 0 ? 1.0 - row.bridging : 0.0;
    s.formers.push_back(std::move(row));
  }
  for (const auto c : n.anion_formers) {
    // Negative entries are not counted as anions at all, unlike 0, which is an anion bonded to no
    // former.
    if (c < 0) continue;
    ++s.anions;
    if (c == 0)
      ++s.free_anions;
    else if (c == 1)
      ++s.non_bridging;
    else
      ++s.bridging;
  }
  const auto& l = n.linkage;
  // Each linkage row is read as two former indices followed by corner, edge and face counts. A
  // table of another width is skipped whole, since the fixed stride of 5 would misread it.
  for (std::size_t r = 0; r < l.rows && l.columns == 5; ++r) {
    const std::int64_t* v = &l.values[r * 5];
    const auto a = static_cast<std::size_t>(v[0]), b = static_cast<std::size_t>(v[1]);
    // A negative index became a huge unsigned number in the cast, so this one test rejects both
    // ends of the range.
    if (a >= n.formers.size() || b >= n.formers.size()) continue;
    s.pairs.push_back({n.formers[a], n.formers[b], v[2], v[3], v[4]});
    // A mixed pair adds its counts to both elements, a like pair only once to its single element.
    // Summing the former rows therefore counts mixed pairs twice; s.pairs holds each row once.
    for (auto& former : s.formers)
      if (former.former == n.formers[a] || former.former == n.formers[b]) {
        former.corner += v[2];
        former.edge += v[3];
        former.face += v[4];
      }
  }
  return s;
}

std::string network_export_text(const core::NetworkGroup& network, const std::string& name,
                                const std::string& bond_lengths) {
  const NetworkSummary s = network_summary(network);
  std::string anions;
  for (const auto& a : network.anions) anions += (anions.empty() ? "" : ", ") + a;
  std::string text = computation::plot_export_header("Network connectivity", name,
                                                     {"Maximum bond lengths: " + bond_lengths, "Anions: " + anions,
                                                      q_convention});
  for (const auto& f : s.formers) {
    text += fmt::format("{}\n", f.former);
    text += "n, formers, fraction\n";
    for (std::size_t q = 0; q < f.q_counts.size(); ++q)
      text += fmt::format("Q{}, {}, {:.6f}\n", q, f.q_counts[q], f.q_fractions[q]);
    text += fmt::format("Bridging anions (fraction): {:.6f}\n", f.bridging);
    text += fmt::format("Non-bridging anions (fraction): {:.6f}\n", f.non_bridging);
    text += fmt::format("Corner-sharing polyhedron pairs: {}\n", f.corner);
    text += fmt::format("Edge-sharing polyhedron pairs: {}\n", f.edge);
    text += fmt::format("Face-sharing polyhedron pairs: {}\n\n", f.face);
  }
  text += fmt::format("All anions: {} (bridging {:.6f}, non-bridging {:.6f}, bonded to no former {:.6f})\n\n",
                      s.anions, share(s.bridging, s.anions), share(s.non_bridging, s.anions),
                      share(s.free_anions, s.anions));
  text += "Polyhedra sharing anions (corner = 1, edge = 2, face = 3 or more)\n";
  text += "pair, corner, edge, face\n";
  for (const auto& p : s.pairs) text += fmt::format("{}-{}, {}, {}, {}\n", p.a, p.b, p.corner, p.edge, p.face);
  return text;
}

}  // namespace vitrel::gui
