#pragma once
// The library's local-structure analyses for scripts: coordination numbers,
// bond-angle distributions (with sine division) and tetrahedral order. Each
// keeps its results as fields, absent until run.
#include <optional>
#include <string>
#include <vector>

#include "computation/polyhedra.hpp"
#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"

namespace vitrel::computation {

class CoordinationNumberAnalysis {
 public:
  // The analysis refers to `atoms`, which must outlive it.
  explicit CoordinationNumberAnalysis(const core::Atoms& atoms) : atoms(&atoms) {}
  const core::Atoms* atoms;
  std::optional<std::vector<std::string>> elems;
  std::optional<std::vector<std::int64_t>> coord_num;
  std::optional<core::Table> list_counts;  // (E, C)

  // ValueError when the structure has no bonds.
  void run();
  core::CoordinationNumberGroup group() const;  // ValueError before run
};

class BondAngleAnalysis {
 public:
  explicit BondAngleAnalysis(const core::Atoms& atoms, int bins = 100) : atoms(&atoms), nth(bins) {}
  const core::Atoms* atoms;
  int nth;
  std::optional<std::vector<std::string>> trios;
  std::optional<std::vector<double>> cth;
  std::optional<core::Table> ncth;

  // Triplets with sine division; keeps those that occur; prints
  // "Calculating bond angle histogram has completed.\n" and the kept names, or
  // "There is no triplet! Check the bond setting.".
  void run();
  core::BondAngleGroup group() const;
};

class TetrahedralOrderAnalysis {
 public:
  // Without pairs prints "Example of parameters of Si-O4 tetrahedron: [['Si','O', 2.0]]".
  explicit TetrahedralOrderAnalysis(const core::Atoms& atoms, int bins = 100,
                                    std::optional<std::vector<CenterCorner>> list_cc_dist = std::nullopt);
  const core::Atoms* atoms;
  int bins;
  std::optional<std::vector<CenterCorner>> list_cc_dist;
  std::optional<std::vector<std::vector<double>>> list_q;
  std::optional<std::vector<std::vector<std::int64_t>>> list_idx_center;

  // Without pairs prints "ERROR: Set parameter list_cc_dist!" and returns;
  // otherwise prints "Number of tetrahedra ({}-{}4): {}" per pair.
  void run();
  core::TetrahedraGroup group() const;
};

}  // namespace vitrel::computation
