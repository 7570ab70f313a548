/*
 * Flattens a frame's rings into parallel arrays, writes and reads them as datasets of an HDF5
 * group, and averages ring counts over frames. Ring k owns the atoms from offsets[k] up to, but
 * not including, offsets[k + 1].
 */
#include "pipeline/frame_rings.hpp"

#include <limits>

#include "core/errors.hpp"

namespace vitrel::pipeline {

// `sizes` needs an entry for each ring, as it is indexed unchecked.
FrameRings frame_rings(std::vector<computation::Ring>& rings, const std::vector<int>& sizes) {
  FrameRings out;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    auto& ring = rings[k];
    out.atoms.insert(out.atoms.end(), ring.indexes.begin(), ring.indexes.end());
    // Rings of 3 and 4 atoms append 3 and 7.
    out.offsets.push_back(static_cast<std::int64_t>(out.atoms.size()));
    out.closed.push_back(ring.close() ? 1 : 0);
    // NaN holds the ring's place when its shape cannot be computed, so the arrays stay aligned.
    double round = std::numeric_limits<double>::quiet_NaN(), rough = round;
    try {
      round = ring.roundness();
      rough = ring.roughness();
    } catch (const core::ValueError&) {
      // no lattice vectors: no shape
    }
    out.roundness.push_back(round);
    out.roughness.push_back(rough);
    out.sizes.push_back(sizes[k]);
  }
  return out;
}

// Sizes {6, 6, 5} and {6} give 1.5 for 6 and 0.5 for 5; a frame without rings still counts in w.
std::map<std::int64_t, double> mean_ring_histogram(const std::vector<FrameRings>& frames) {
  std::map<std::int64_t, double> mean;
  if (frames.empty()) return mean;
  const double w = 1.0 / static_cast<double>(frames.size());
  for (const auto& f : frames)
    for (const auto size : f.sizes) mean[size] += w;
  return mean;
}

void StoredFrameRings::write(core::h5::Group& group, const Record& r) {
  const auto n = static_cast<std::size_t>(r.count());
  group.write("offsets", r.offsets, {r.offsets.size()});
  group.write("atoms", r.atoms, {r.atoms.size()});
  group.write("closed", r.closed, {n});
  group.write("roundness", r.roundness, {n});
  group.write("roughness", r.roughness, {n});
  group.write("sizes", r.sizes, {n});
}

StoredFrameRings::Record StoredFrameRings::read(const core::h5::Group& group) {
  Record r;
  r.offsets = group.read_i64("offsets").data;
  r.atoms = group.read_i64("atoms").data;
  r.closed = group.read_i64("closed").data;
  r.roundness = group.read_f64("roundness").data;
  r.roughness = group.read_f64("roughness").data;
  r.sizes = group.read_i64("sizes").data;
  const std::size_t n = r.closed.size();
  // The size test comes first, so front() and back() never meet an empty vector.
  bool fits = r.offsets.size() == n + 1 && r.roundness.size() == n && r.roughness.size() == n && r.sizes.size() == n &&
              r.offsets.front() == 0 && r.offsets.back() == static_cast<std::int64_t>(r.atoms.size());
  // Offsets that never fall, between 0 and the atom count, keep each ring's range inside `atoms`.
  for (std::size_t k = 0; fits && k < n; ++k) fits = r.offsets[k] <= r.offsets[k + 1];
  if (!fits) throw core::h5::Error("The stored rings of a frame do not fit together (offsets, atoms, sizes).");
  return r;
}

}  // namespace vitrel::pipeline
