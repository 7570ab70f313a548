#include "gui/tabs/list_ring/ring_pages.hpp"

#include <map>

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "gui/view3d/ring_path.hpp"

namespace vitrel::gui::tabs::list_ring {

namespace mustache = kainjow::mustache;

namespace {

std::string number(double v) { return fmt::format("{:.4f}", v); }

PageData point(const Eigen::Vector3d& p) {
  PageData d;
  d.set("x", number(p.x()));
  d.set("y", number(p.y()));
  d.set("z", number(p.z()));
  return d;
}

struct SizeRow {
  int count = 0;
  int first = 0;  // number (from 1) of the first ring of this size
  double roundness = 0, roughness = 0;
};

}  // namespace

std::string type_name(RingType type) {
  switch (type) {
    case RingType::GUTTMAN: return "Guttman";
    case RingType::KING: return "King";
    case RingType::PRIMITIVE: return "Primitive";
    case RingType::PRIMITIVE_KING: break;
  }
  return "Primitive King";
}

std::string type_key(RingType type) {
  switch (type) {
    case RingType::GUTTMAN: return "guttman";
    case RingType::KING: return "king";
    case RingType::PRIMITIVE: return "primitive";
    case RingType::PRIMITIVE_KING: break;
  }
  return "primitive_king";
}

std::optional<RingType> type_of_key(const std::string& key) {
  for (const RingType t : ring_types)
    if (type_key(t) == key) return t;
  return std::nullopt;
}

std::optional<RingShape> ring_shape(computation::Ring& ring) {
  try {
    return RingShape{ring.roundness(), ring.roughness()};
  } catch (const core::ValueError&) {
    return std::nullopt;  // no lattice vectors
  }
}

std::pair<std::string, PageData> summary_page(RingType type, std::vector<computation::Ring>* rings) {
  PageData d;
  d.set("title", "Summary of rings");
  d.set("description", "Summary of rings");
  d.set("ring_name", type_name(type));
  d.set("type", type_key(type));
  if (!rings) {
    d.set("ring_number", "Not calculated!");
    return {"rings.html", d};
  }
  d.set("ring_number", std::to_string(rings->size()));
  std::map<int, SizeRow> rows;
  bool shapes = true;
  double roundness = 0, roughness = 0;
  for (std::size_t k = 0; k < rings->size(); ++k) {
    auto& ring = (*rings)[k];
    SizeRow& row = rows[ring.number()];
    if (row.count++ == 0) row.first = static_cast<int>(k) + 1;
    if (!shapes) continue;
    const auto shape = ring_shape(ring);
    if (!shape) {
      shapes = false;
      continue;
    }
    row.roundness += shape->roundness;
    row.roughness += shape->roughness;
    roundness += shape->roundness;
    roughness += shape->roughness;
  }
  mustache::list sizes;
  for (const auto& [size, row] : rows) {
    PageData r;
    r.set("size", std::to_string(size));
    r.set("count", std::to_string(row.count));
    r.set("first", std::to_string(row.first));
    r.set("roundness", shapes ? number(row.roundness / row.count) : "-");
    r.set("roughness", shapes ? number(row.roughness / row.count) : "-");
    sizes.push_back(r);
  }
  if (!rings->empty()) {
    d.set("sizes", sizes);
    d.set("has_sizes", true);
    const double n = static_cast<double>(rings->size());
    d.set("mean_roundness", shapes ? number(roundness / n) : "-");
    d.set("mean_roughness", shapes ? number(roughness / n) : "-");
  }
  return {"rings.html", d};
}

std::pair<std::string, PageData> ring_page(RingType type, std::vector<computation::Ring>& rings, int index) {
  if (index < 0 || index >= static_cast<int>(rings.size())) return summary_page(type, &rings);
  computation::Ring& ring = rings[static_cast<std::size_t>(index)];
  const core::Atoms& atoms = *ring.atoms;
  PageData d;
  d.set("title", "Summary of rings");
  d.set("description", "a summary of one ring");
  d.set("ring_name", type_name(type));
  d.set("type", type_key(type));
  d.set("index", std::to_string(index));
  d.set("number", std::to_string(index + 1));
  d.set("bonds", ring.to_string());
  d.set("size", std::to_string(ring.number()));
  try {
    d.set("closed", ring.close() ? "yes" : "no (it winds around the periodic cell)");
  } catch (const core::ValueError&) {
    d.set("closed", "unknown (its atoms are no longer bonded)");
  }
  if (const auto shape = ring_shape(ring)) {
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
    PageData a = point(atoms.positions.row(i).transpose());
    a.set("atom", std::to_string(i + 1));
    a.set("atom_index", std::to_string(i));
    a.set("element", atoms.elements[static_cast<std::size_t>(i)]);
    members.push_back(a);
    centre += path.points[k];
  }
  if (!ring.indexes.empty()) d.set("centre", point(centre / static_cast<double>(ring.indexes.size())));
  d.set("atoms", members);
  if (index > 0) d.set("previous", std::to_string(index));
  if (index + 1 < static_cast<int>(rings.size())) d.set("next", std::to_string(index + 2));
  return {"ring.html", d};
}

}  // namespace vitrel::gui::tabs::list_ring
