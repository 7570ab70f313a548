#pragma once
// The pages of the ring list browser: the summary of one ring kind (its ring
// count, the count and mean shape per ring size) and the page of one ring (its
// atoms, size, closure and shape), rendered with the HTML templates kept
// beside the program.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <kainjow/mustache.hpp>

#include "computation/rings.hpp"

namespace vitrel::gui::tabs::list_ring {

using PageData = kainjow::mustache::data;
using computation::RingType;

// The three kinds the browser lists, in its order.
inline constexpr RingType ring_types[3] = {RingType::GUTTMAN, RingType::KING, RingType::PRIMITIVE};

// "Guttman", "King", "Primitive"; "guttman", ... in links.
std::string type_name(RingType type);
std::string type_key(RingType type);
std::optional<RingType> type_of_key(const std::string& key);

// Shape measures the rings allow: absent for structures without lattice
// vectors. Computes and caches them in the rings.
struct RingShape {
  double roundness, roughness;
};
std::optional<RingShape> ring_shape(computation::Ring& ring);

// "rings.html": rings absent means not calculated.
std::pair<std::string, PageData> summary_page(RingType type, std::vector<computation::Ring>* rings);
// "ring.html" for ring `index` (from 0) of the list; an index outside it gives the summary.
std::pair<std::string, PageData> ring_page(RingType type, std::vector<computation::Ring>& rings, int index);

}  // namespace vitrel::gui::tabs::list_ring
