#pragma once
// What the network page shows and exports, read from the stored `network`
// record alone, so that a reloaded results file shows the same numbers as a
// fresh calculation.
#include <cstdint>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"

namespace vitrel::gui {

// The line naming the Q^n convention, on the page and in the export.
inline constexpr const char* q_convention =
    "Q^n: n = bridging anions bonded to the former; an anion bridges when it is bonded to two or more formers";

struct FormerSummary {
  std::string former;
  std::vector<std::int64_t> q_counts;  // n = 0, 1, ...
  std::vector<double> q_fractions;     // of this element's formers
  // Of the anions bonded to at least one atom of this element.
  double bridging = 0, non_bridging = 0;
  // Polyhedron pairs involving this element sharing one, two, three or more anions.
  std::int64_t corner = 0, edge = 0, face = 0;
};

struct NetworkSummary {
  std::vector<FormerSummary> formers;
  // Every anion: bonded to no former, to one, to two or more.
  std::int64_t anions = 0, free_anions = 0, non_bridging = 0, bridging = 0;
  struct Pair {
    std::string a, b;
    std::int64_t corner = 0, edge = 0, face = 0;
  };
  std::vector<Pair> pairs;
};

NetworkSummary network_summary(const core::NetworkGroup& network);

// Header, the convention, per former its Q^n counts and fractions, bridging
// fractions and sharing counts, then the per-pair sharing table.
std::string network_export_text(const core::NetworkGroup& network, const std::string& name,
                                const std::string& bond_lengths);

}  // namespace vitrel::gui
