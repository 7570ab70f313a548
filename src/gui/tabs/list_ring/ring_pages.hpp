#pragma once
// The pages of the ring list browser: the summary of one ring kind (its ring
// count, the count and mean shape per ring size) and the page of one ring (its
// atoms, size, closure and shape), rendered with the HTML templates kept
// beside the program.
#include <string>
#include <utility>
#include <vector>

#include <kainjow/mustache.hpp>

#include "computation/ring_summary.hpp"

namespace vitrel::gui::tabs::list_ring {

using PageData = kainjow::mustache::data;
using computation::RingType;

// "rings.html": rings absent means not calculated.
std::pair<std::string, PageData> summary_page(RingType type, std::vector<computation::Ring>* rings);
// "ring.html" for ring `index` (from 0) of the list; an index outside it gives the summary.
std::pair<std::string, PageData> ring_page(RingType type, std::vector<computation::Ring>& rings, int index);

}  // namespace vitrel::gui::tabs::list_ring
