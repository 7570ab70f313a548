#pragma once
// The rings of one frame as the frames run keeps them in the calculation
// cache: every ring's atoms, whether it closes, its shape and its size (in
// atoms or in network formers), so that the per-frame sets and the averaged
// size histogram need no second search.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "computation/ring.hpp"
#include "core/hdf5.hpp"

namespace vitrel::pipeline {

struct FrameRings {
  std::vector<std::int64_t> offsets{0};  // ring k: atoms[offsets[k] ... offsets[k + 1])
  std::vector<std::int64_t> atoms;       // from 0
  std::vector<std::int64_t> closed;      // 1 when the ring closes in real space
  std::vector<double> roundness, roughness;  // NaN without lattice vectors
  std::vector<std::int64_t> sizes;       // as counted for the histogram
  std::size_t count() const { return closed.size(); }
};

// `sizes` one per ring, in ring order.
FrameRings frame_rings(std::vector<computation::Ring>& rings, const std::vector<int>& sizes);

// size -> mean number of rings per frame (sizes absent from a frame count 0 there).
std::map<std::int64_t, double> mean_ring_histogram(const std::vector<FrameRings>& frames);

// The declaration the frames run stores it with (see core/stored_analysis.hpp).
struct StoredFrameRings {
  using Record = FrameRings;
  static void write(core::h5::Group& group, const Record& r);
  static Record read(const core::h5::Group& group);  // h5::Error when the parts do not fit
};

}  // namespace vitrel::pipeline
