/*
 * Builds the template data for the two page kinds of the ring browser and returns it paired with
 * the name of the HTML template that renders it. ring_page falls back to summary_page when its
 * index selects no ring, so a caller always gets a page. Values go in as ready text, and keys that
 * do not apply are left out instead of being set empty.
 */
#include "gui/tabs/list_ring/ring_pages.hpp"

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "gui/view3d/ring_path.hpp"

namespace vitrel::gui::tabs::list_ring {

namespace mustache = kainjow::mustache;

namespace {

// Fixed notation with four decimals, so 1.5 becomes "1.5000".
std::string number(double v) { return fmt::format("{:.4f}", v); }

PageData point(const Eigen::Vector3d& p) {
  PageData d;
  d.set("x", number(p.x()));
  d.set("y", number(p.y()));
  d.set("z", number(p.z()));
  return d;
}

}  // namespace

std::pair<std::string, PageData> summary_page(RingType type, std::vector<computation::Ring>* rings) {
  PageData d;
  d.set("title", "Summary of rings");
  d.set("description", "Summary of rings");
  d.set("ring_name", computation::ring_type_name(type));
  d.set("type", computation::ring_type_key(type));
  // A null list means not calculated and ends here without size rows; an empty list goes on and
  // shows the count 0.
  if (!rings) {
    d.set("ring_number", "Not calculated!");
    return {"rings.html", d};
  }
  d.set("ring_number", std::to_string(rings->size()));
  const computation::RingSizeTable table = computation::ring_size_table(*rings);
  mustache::list sizes;
  for (const auto& [size, row] : table.sizes) {
    PageData r;
    r.set("size", std::to_string(size));
    r.set("count", std::to_string(row.count));
    r.set("first", std::to_string(row.first));
    // Without shapes the means have no value, so a dash is shown instead of a number.
    r.set("roundness", table.shapes ? number(row.mean_roundness) : "-");
    r.set("roughness", table.shapes ? number(row.mean_roughness) : "-");
    sizes.push_back(r);
  }
  // With no rings, has_sizes stays absent instead of being set to false, and the means are left
  // out with it.
  if (!rings->empty()) {
    d.set("sizes", sizes);
    d.set("has_sizes", true);
    d.set("mean_roundness", table.shapes ? number(table.mean_roundness) : "-");
    d.set("mean_roughness", table.shapes ? number(table.mean_roughness) : "-");
  }
  return {"rings.html", d};
}

std::pair<std::string, PageData> ring_page(RingType type, std::vector<computation::Ring>& rings, int index) {
  // The size is cast to int so that the comparison stays signed. An empty list gives the summary
  // for every index.
  if (index < 0 || index >= static_cast<int>(rings.size())) return summary_page(type, &rings);
  computation::Ring& ring = rings[static_cast<std::size_t>(index)];
  const core::Atoms& atoms = *ring.atoms;
  PageData d;
  d.set("title", "Summary of rings");
  d.set("description", "a summary of one ring");
  d.set("ring_name", computation::ring_type_name(type));
  d.set("type", computation::ring_type_key(type));
  // Rings and atoms are numbered from 1 on the pages, as in the lists and the view tab.
  d.set("number", std::to_string(index + 1));
  std::string numbers;
  // The separator goes in front of each number but the first: indexes 0, 4, 7 become "1, 5, 8".
  for (const int i : ring.indexes) numbers += (numbers.empty() ? "" : ", ") + std::to_string(i + 1);
  d.set("atom_numbers", numbers);
  d.set("size", std::to_string(ring.number()));
  try {
    d.set("closed", ring.close() ? "yes" : "no (it winds around the periodic cell)");
  } catch (const core::ValueError&) {
    d.set("closed", "unknown (its atoms are no longer bonded)");
  }
  if (const auto shape = computation::ring_shape(ring)) {
    d.set("roundness", number(shape->roundness));
    d.set("roughness", number(shape->roughness));
  } else {
    d.set("roundness", "-");
    d.set("roughness", "-");
  }
  // Positions along the drawn ring: the centre is that of the whole ring.
  const RingPath path = ring_path(atoms, ring.indexes);
  mustache::list members;
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  for (std::size_t k = 0; k < ring.indexes.size() && k < path.points.size(); ++k) {
    const int i = ring.indexes[k];
    // The row shows the stored position of the atom, while the centre sums the path points. For a
    // ring across a periodic boundary these can differ: stored x values 9.5 and 0.5 in a cell of
    // length 10 average to 5, but followed along the ring as 9.5 and 10.5 they average to 10.
    PageData a = point(atoms.positions.row(i).transpose());
    a.set("atom", std::to_string(i + 1));
    a.set("element", atoms.elements[static_cast<std::size_t>(i)]);
    members.push_back(a);
    centre += path.points[k];
  }
  // The mean needs at least one atom, so an empty ring gets no centre.
  if (!ring.indexes.empty()) d.set("centre", point(centre / static_cast<double>(ring.indexes.size())));
  d.set("atoms", members);
  // Both links carry page numbers counted from 1: index 4 is ring 5, with previous "4" and next
  // "6". The first ring has no previous and the last no next.
  if (index > 0) d.set("previous", std::to_string(index));
  if (index + 1 < static_cast<int>(rings.size())) d.set("next", std::to_string(index + 2));
  return {"ring.html", d};
}

}  // namespace vitrel::gui::tabs::list_ring
