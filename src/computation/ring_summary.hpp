#pragma once
// What the ring pages, histograms and comparison show of a ring list: the
// kinds' names in the order they are offered, each ring's shape where the cell
// allows one, and the table of ring counts and mean shapes per ring size.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "computation/ring.hpp"
#include "computation/rings.hpp"

namespace vitrel::computation {

// The three kinds offered to the user, in this order.
inline constexpr RingType ring_types[3] = {RingType::GUTTMAN, RingType::KING, RingType::PRIMITIVE};

// "Guttman", "King", "Primitive" (shown); "guttman", ... (keys in links).
std::string ring_type_name(RingType type);
std::string ring_type_key(RingType type);
std::optional<RingType> ring_type_of_key(const std::string& key);

// Absent for structures without lattice vectors. Computes and caches the
// shape in the ring.
struct RingShape {
  double roundness, roughness;
};
std::optional<RingShape> ring_shape(Ring& ring);

struct RingSizeRow {
  int count = 0;
  int first = 0;  // number (from 1) of the first ring of this size
  double mean_roundness = 0, mean_roughness = 0;
};
struct RingSizeTable {
  std::map<int, RingSizeRow> sizes;  // by ring size, ascending
  // Means over every ring; shapes false (and every mean 0) when one ring has
  // no shape: the cell has no lattice vectors.
  bool shapes = true;
  double mean_roundness = 0, mean_roughness = 0;
};
RingSizeTable ring_size_table(std::vector<Ring>& rings);

}  // namespace vitrel::computation
