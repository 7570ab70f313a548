#pragma once
// The ring analysis for scripts: enumerates the chosen ring kinds (Guttman, King,
// primitive) of one structure, by default in parallel, optionally keeping only
// rings closed in real space; and the per-size statistics of a ring list.
#include <optional>
#include <vector>

#include "computation/ring.hpp"
#include "computation/rings.hpp"
#include "core/hdf5.hpp"

namespace vitrel::computation {

class RingAnalysis {
 public:
  // The analysis refers to `atoms`, which must outlive it.
  explicit RingAnalysis(const core::Atoms& atoms, bool guttman = true, bool king = false, bool primitive = false,
                        int cutoff_primitive = 24, int num_parallel = -1, bool close = true);

  const core::Atoms* atoms;
  bool flag_guttman, flag_king, flag_primitive;
  int cutoff_primitive;
  int num_parallel;
  bool flag_close;
  std::optional<RINGs> guttman_ring, king_ring, primitive_ring;

  // Computes every enabled kind in the order Guttman, King, primitive, with
  // progress text through util::messages::print_text. A stop requested on
  // `progress` throws util::Cancelled and leaves the kinds as they were.
  void run(util::Progress* progress = nullptr);

  // Replaces the groups of the computed kinds under the results file's root.
  void save_rings(core::h5::Group& root) const;
  // Reads the ring groups present; kinds without a group stay as they are.
  void load_rings(const core::h5::Group& root);
};

struct RingStats {
  std::vector<int> sizes;      // 0 ... largest ring size
  std::vector<int> counts;     // rings of each size
  std::vector<double> roundness;  // per ring, in list order
  std::vector<double> roughness;
};

// An empty list gives sizes {0} and counts {0}.
RingStats calculate_ring_stats(std::vector<Ring>& rings);

}  // namespace vitrel::computation
