/*
 * Turns ring kinds into labels and keys, and condenses a ring list into counts and mean shapes per
 * ring size. ring_size_table asks ring_shape for each ring until one has no shape; from then on it
 * only counts, and the means end up as 0.
 */
#include "computation/ring_summary.hpp"

#include "core/errors.hpp"

namespace vitrel::computation {

std::string ring_type_name(RingType type) {
  switch (type) {
    case RingType::GUTTMAN:
      return "Guttman";
    case RingType::KING:
      return "King";
    case RingType::PRIMITIVE:
      return "Primitive";
    case RingType::PRIMITIVE_KING:
      break;
  }
  return "Primitive King";
}

std::string ring_type_key(RingType type) {
  switch (type) {
    case RingType::GUTTMAN:
      return "guttman";
    case RingType::KING:
      return "king";
    case RingType::PRIMITIVE:
      return "primitive";
    case RingType::PRIMITIVE_KING:
      break;
  }
  return "primitive_king";
}

// Compares against ring_type_key, so both directions share one spelling. The match is exact and
// covers only ring_types: "Guttman" and "primitive_king" both give nullopt.
std::optional<RingType> ring_type_of_key(const std::string& key) {
  for (const RingType t : ring_types)
    if (ring_type_key(t) == key) return t;
  return std::nullopt;
}

std::optional<RingShape> ring_shape(Ring& ring) {
  try {
    return RingShape{ring.roundness(), ring.roughness()};
  } catch (const core::ValueError&) {
    return std::nullopt;  // no lattice vectors
  }
}

RingSizeTable ring_size_table(std::vector<Ring>& rings) {
  RingSizeTable table;
  double roundness = 0, roughness = 0;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    RingSizeRow& row = table.sizes[rings[k].number()];
    // The first ring of a size records its position: for sizes 6, 5, 6 the row of 6 gets first 1
    // and count 2, the row of 5 first 2 and count 1.
    if (row.count++ == 0) row.first = static_cast<int>(k) + 1;
    if (!table.shapes) continue;
    const auto shape = ring_shape(rings[k]);
    if (!shape) {
      table.shapes = false;
      continue;
    }
    // Sums until the end, then divided.
    row.mean_roundness += shape->roundness;
    row.mean_roughness += shape->roughness;
    roundness += shape->roundness;
    roughness += shape->roughness;
  }
  for (auto& [size, row] : table.sizes) {
    if (table.shapes) {
      // A row exists only once a ring has been counted in it, so count is at least 1 here.
      row.mean_roundness /= row.count;
      row.mean_roughness /= row.count;
    } else {
      row.mean_roundness = row.mean_roughness = 0;
    }
  }
  if (table.shapes && !rings.empty()) {
    table.mean_roundness = roundness / static_cast<double>(rings.size());
    table.mean_roughness = roughness / static_cast<double>(rings.size());
  }
  return table;
}

}  // namespace vitrel::computation
