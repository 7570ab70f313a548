/*
 * Runs the chosen ring searches on one structure, keeps each kind's result in its own optional,
 * and moves these results to and from a results file. An empty optional means that kind was
 * neither computed nor loaded, and saving skips it. run, save_rings and load_rings each walk a
 * small table that ties a ring type to its member, so a new kind needs an entry in all three. The
 * statistics work on any ring list.
 */
#include "computation/ring_analysis.hpp"

#include <algorithm>

#include "computation/ring_storage.hpp"
#include "util/messages.hpp"

namespace vitrel::computation {

RingAnalysis::RingAnalysis(const core::Atoms& atoms_, bool guttman, bool king, bool primitive, int cutoff_primitive_,
                           int num_parallel_, bool close)
    : atoms(&atoms_), flag_guttman(guttman), flag_king(king), flag_primitive(primitive),
      cutoff_primitive(cutoff_primitive_), num_parallel(num_parallel_), flag_close(close) {}

void RingAnalysis::run(util::Progress* progress) {
  struct Kind {
    bool enabled;
    RingType type;
    const char* text;
    std::optional<RINGs>* result;
  };
  const Kind kinds[] = {{flag_guttman, RingType::GUTTMAN, "Calculating Guttman rings....", &guttman_ring},
                        {flag_king, RingType::KING, "Calculating King rings....", &king_ring},
                        {flag_primitive, RingType::PRIMITIVE, "Calculating Primitive rings....", &primitive_ring}};
  for (const auto& kind : kinds) {
    if (!kind.enabled) continue;
    util::messages::print_text(kind.text);
    RINGs driver(*atoms);
    RingOptions options;
    options.num_parallel = num_parallel;
    options.progress = progress;
    // The size limit applies to primitive rings only; the other kinds run with the default
    // options.
    if (kind.type == RingType::PRIMITIVE) options.cutoff_size = cutoff_primitive;
    driver.calculate(kind.type, options);
    // Ring::close looks up the bonds in the structure, so they must still be the ones the search
    // used.
    if (flag_close)
      std::erase_if(driver.rings, [](const Ring& ring) { return !ring.close(); });
    *kind.result = std::move(driver);
    util::messages::print_text("Done.\n\n");
  }
}

void RingAnalysis::save_rings(core::h5::Group& root) const {
  const std::pair<RingType, const std::optional<RINGs>*> kinds[] = {
      {RingType::GUTTMAN, &guttman_ring}, {RingType::KING, &king_ring}, {RingType::PRIMITIVE, &primitive_ring}};
  for (const auto& [type, driver] : kinds)
    if (*driver) write_rings(root, type, (*driver)->rings);
}

void RingAnalysis::load_rings(const core::h5::Group& root) {
  const std::pair<RingType, std::optional<RINGs>*> kinds[] = {
      {RingType::GUTTMAN, &guttman_ring}, {RingType::KING, &king_ring}, {RingType::PRIMITIVE, &primitive_ring}};
  for (const auto& [type, driver] : kinds) {
    auto rings = read_rings(root, type, *atoms);
    // Skipping here preserves a result already held in memory when the file has no group for this
    // kind.
    if (!rings) continue;
    RINGs loaded(*atoms);
    loaded.rings = std::move(*rings);
    // No search ran on this object, so its type has to be set by hand.
    loaded.ring_type = type;
    *driver = std::move(loaded);
  }
}

RingStats calculate_ring_stats(std::vector<Ring>& rings) {
  RingStats stats;
  int largest = 0;
  for (const auto& ring : rings) largest = std::max(largest, ring.number());
  // One slot more than the largest size lets a ring size serve directly as index. Rings of 5, 6
  // and 6 atoms give sizes 0 to 6 with counts[5] = 1 and counts[6] = 2.
  stats.sizes.resize(static_cast<std::size_t>(largest) + 1);
  for (int s = 0; s <= largest; ++s) stats.sizes[s] = s;
  stats.counts.assign(stats.sizes.size(), 0);
  stats.roundness.reserve(rings.size());
  stats.roughness.reserve(rings.size());
  for (auto& ring : rings) {
    ++stats.counts[ring.number()];
    // The rings are taken by non-const reference because these calls store their shape values in
    // them.
    stats.roundness.push_back(ring.roundness());
    stats.roughness.push_back(ring.roughness());
  }
  return stats;
}

}  // namespace vitrel::computation
