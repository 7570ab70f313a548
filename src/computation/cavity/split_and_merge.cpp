/*
 * Finds connected regions of a 3D grid by cutting it into uniform boxes, joining boxes that touch
 * and then joining across the periodic boundary. The split writes each kept box's number into the
 * data grid, so later stages identify a neighbouring box by reading one cell. Two union-find
 * forests build on each other: subgroups join boxes in direct contact, components join subgroups
 * and record the translation between them, which reveals a region that meets its own image. The
 * order is split, merge, periodic scan, periodic merge. The pipeline leaves area marks in the grid
 * for domains and puts the earlier marks back for cavities.
 */
#include "computation/cavity/split_and_merge.hpp"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include "computation/cavity/errors.hpp"
#include "computation/cavity/union_find.hpp"

namespace vitrel::cavity {

namespace {

// Content class of one element for the split: DOMAIN compares the sign of the
// data, CAVITY the value itself (a finer equivalence, so that every box holds
// one cavity mark); both whether the point lies inside the cell.
struct ElementClass {
  ObjectType type;
  std::int64_t operator()(std::int32_t value, std::int8_t mask) const {
    // A mask of 0 (inside the cell) gives 0 here and any other mask gives 1. The results serve
    // only to be compared for equality: for DOMAIN a value of -7 gives 2 with mask 0 and 6 with
    // mask -1, for CAVITY a value of -3 gives -6 and -5. Which nonzero mask a point has makes no
    // difference.
    const std::int64_t inside = mask == 0 ? 0 : 1;
    if (type == ObjectType::DOMAIN) return inside * 4 + (value > 0 ? 1 : value < 0 ? 2 : 0);
    return (std::int64_t{value} << 1) | inside;
  }
};

// Decides what is kept: points inside the cell that hold 0 for DOMAIN or a negative mark for
// CAVITY. One element can speak for a whole uniform box, because ElementClass never puts a
// relevant and an irrelevant value in the same class.
bool relevant(ObjectType type, std::int32_t value, std::int8_t mask) {
  if (mask != 0) return false;
  return type == ObjectType::DOMAIN ? value == 0 : value < 0;
}

// Position (relative to the box) of the first element in row-major order that
// differs in class from the box's first element; absent for a uniform box.
std::optional<GridPoint> first_not_equivalent(const Grid3<std::int32_t>& data, const Grid3<std::int8_t>& mask,
                                              const GridBox& box, ElementClass cls) {
  // The first element is read without a size check, so the box must not be empty; split_one drops
  // empty candidates before they get here.
  const auto first = cls(data(box.origin), mask(box.origin));
  for (int a = 0; a < box.size.x; ++a)
    for (int b = 0; b < box.size.y; ++b) {
      const std::int32_t* d = data.row(box.origin.x + a, box.origin.y + b) + box.origin.z;
      const std::int8_t* m = mask.row(box.origin.x + a, box.origin.y + b) + box.origin.z;
      for (int c = 0; c < box.size.z; ++c)
        if (cls(d[c], m[c]) != first) return GridPoint{a, b, c};
    }
  return std::nullopt;
}

template <typename Body>
void for_each_box_cell(const GridBox& box, Body&& body) {
  for (int x = box.origin.x; x < box.origin.x + box.size.x; ++x)
    for (int y = box.origin.y; y < box.origin.y + box.size.y; ++y)
      for (int z = box.origin.z; z < box.origin.z + box.size.z; ++z) body(GridPoint{x, y, z});
}

void fill_box(Grid3<std::int32_t>& grid, const GridBox& box, std::int32_t value) {
  for (int x = box.origin.x; x < box.origin.x + box.size.x; ++x)
    for (int y = box.origin.y; y < box.origin.y + box.size.y; ++y)
      std::fill_n(grid.row(x, y) + box.origin.z, box.size.z, value);
}

}  // namespace

std::int64_t Areas::cell_count(std::size_t area) const {
  std::int64_t n = 0;
  for (auto b = offsets[area]; b < offsets[area + 1]; ++b) n += boxes[static_cast<std::size_t>(b)].volume();
  return n;
}

std::vector<GridPoint> Areas::cells(std::size_t area) const {
  std::vector<GridPoint> out;
  out.reserve(static_cast<std::size_t>(cell_count(area)));
  for (auto b = offsets[area]; b < offsets[area + 1]; ++b)
    for_each_box_cell(boxes[static_cast<std::size_t>(b)], [&](GridPoint p) { out.push_back(p); });
  return out;
}

// Walks the boxes in the same order as cells(), so entry i of both lists is the same grid point.
// The shifted point may lie outside the grid.
std::vector<GridPoint> Areas::unfolded_cells(std::size_t area) const {
  std::vector<GridPoint> out;
  out.reserve(static_cast<std::size_t>(cell_count(area)));
  for (auto b = offsets[area]; b < offsets[area + 1]; ++b) {
    const GridPoint shift = unfolding[static_cast<std::size_t>(b)];
    for_each_box_cell(boxes[static_cast<std::size_t>(b)], [&](GridPoint p) { out.push_back(p + shift); });
  }
  return out;
}

SplitAndMergeGraph::SplitAndMergeGraph(Grid3<std::int32_t>& data, const Discretization& discretization, ObjectType type)
    : data_(data), discretization_(discretization), type_(type) {
  // merge() reads the mask with an index computed from the data grid, so both grids need the same
  // shape.
  if (data.dims() != discretization.grid.dims())
    throw std::invalid_argument("split and merge: data grid and discretization grid differ in shape");
  initial_ = GridBox{{0, 0, 0}, {data.dims()[0], data.dims()[1], data.dims()[2]}};
}

void SplitAndMergeGraph::set_initial_node(const GridBox& box) {
  if (merge_started_) throw AddingNodesNotAllowedError("In the merge phase adding nodes is no longer possible.");
  // The box can be given once, and only before split(), which sets this flag itself.
  if (initial_set_) throw InitialNodeAlreadySetError();
  initial_ = box;
  initial_set_ = true;
}

namespace {

// Splits `start` and everything it leads to, appending the kept boxes in the
// order the stack of candidates yields them: a box's homogeneous parts, then
// what its fourth, third, second and first candidates lead to. Large boxes
// hand their candidates to parallel tasks whose lists are joined in that order.
class Splitter {
 public:
  Splitter(const Grid3<std::int32_t>& data, const Grid3<std::int8_t>& mask, ObjectType type,
           std::int64_t parallel_volume, util::Progress& progress)
      : data_(data), mask_(mask), type_(type), cls_{type}, parallel_volume_(parallel_volume), progress_(progress) {}

  // Works depth first: the candidate pushed last is taken next, and what it leads to is finished
  // before the one below it on the stack. The parallel branch keeps that order by giving task k
  // candidate n - 1 - k. Box numbers are positions in this list, so they do not depend on how the
  // tasks were scheduled.
  void run(const GridBox& start, std::vector<GridBox>& out) const {
    std::vector<GridBox> stack{start};
    std::size_t splits = 0;
    while (!stack.empty()) {
      if (++splits % 4096 == 0) progress_.check_stop();
      const GridBox box = stack.back();
      stack.pop_back();
      GridBox candidates[4];
      const int n = split_one(box, out, candidates);
      if (n > 0 && box.volume() >= parallel_volume_) {
        // Each candidate's boxes come in pop order: the last candidate first.
        std::vector<std::vector<GridBox>> parts(static_cast<std::size_t>(n));
        tbb::parallel_for(0, n, [&](int k) { run(candidates[n - 1 - k], parts[static_cast<std::size_t>(k)]); });
        for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        continue;
      }
      for (int k = 0; k < n; ++k) stack.push_back(candidates[k]);
    }
  }

 private:
  // Appends the kept homogeneous boxes; returns the candidates in table order.
  int split_one(const GridBox& box, std::vector<GridBox>& out, GridBox (&next)[4]) const {
    // The first element shares its class with everything before the first difference, so this one
    // test holds for the four homogeneous boxes below.
    const bool keep = relevant(type_, data_(box.origin), mask_(box.origin));
    const auto at = first_not_equivalent(data_, mask_, box, cls_);
    if (!at) {
      // Every candidate box reaches the grid's last x plane, outside the cell,
      // so a uniform one is outside; kept anyway should a caller's grid differ.
      if (keep) out.push_back(box);
      return 0;
    }
    const int x = box.origin.x, y = box.origin.y, z = box.origin.z;
    const int w = box.size.x, h = box.size.y, d = box.size.z;
    const int a = at->x, b = at->y, c = at->z;
    // Everything before (a, b, c) in row-major order is uniform: four boxes known
    // to be homogeneous, and four candidates that cover the rest.
    const GridBox homogeneous[4] = {{{x, y, z}, {a + 1, b + 1, c}},
                                    {{x, y, z + c}, {a + 1, b, d - c}},
                                    {{x, y + b + 1, z}, {a, h - b - 1, c}},
                                    {{x, y + b, z + c}, {a, h - b, d - c}}};
    // If a 4 x 4 x 4 box first differs at (1, 2, 3), the 16 + 8 + 3 = 27 elements before that
    // point form homogeneous boxes of 18, 4, 3 and 2, and the other 37 form candidates of 18, 4, 9
    // and 6. The last candidate starts at the differing element, so at least one remains. The
    // box's first element always goes to a homogeneous box, so candidates are smaller than the box
    // and the splitting ends.
    const GridBox candidates[4] = {{{x + a + 1, y, z}, {w - a - 1, b + 1, c}},
                                   {{x + a + 1, y, z + c}, {w - a - 1, b, d - c}},
                                   {{x + a, y + b + 1, z}, {w - a, h - b - 1, c}},
                                   {{x + a, y + b, z + c}, {w - a, h - b, d - c}}};
    // A difference on a face of the box leaves some of the eight boxes without volume: c = 0, for
    // example, empties the first and third of both tables.
    const auto non_empty = [](const GridBox& g) { return g.size.x > 0 && g.size.y > 0 && g.size.z > 0; };
    if (keep)
      for (const GridBox& g : homogeneous)
        if (non_empty(g)) out.push_back(g);
    int n = 0;
    for (const GridBox& g : candidates)
      if (non_empty(g)) next[n++] = g;
    return n;
  }

  const Grid3<std::int32_t>& data_;
  const Grid3<std::int8_t>& mask_;
  ObjectType type_;
  ElementClass cls_;
  std::int64_t parallel_volume_;
  util::Progress& progress_;
};

}  // namespace

void SplitAndMergeGraph::split(util::Progress& progress) {
  if (!split_allowed_) throw SplitNotAllowedError();
  initial_set_ = true;
  progress.check_stop();  // a stop asked for during the last stage ends the run before this one
  progress.step("Splitting the grid");
  Splitter(data_, discretization_.grid, type_, parallel_split_volume, progress).run(initial_, boxes_);
  split_allowed_ = false;
  split_done_ = true;
  parent_.resize(boxes_.size());
  // Each box starts as its own subgroup and its own component with zero shift. From here on boxes_
  // must keep its order, because its indices identify boxes in both forests, in the links and in
  // the data grid.
  for (std::size_t i = 0; i < parent_.size(); ++i) parent_[i] = static_cast<int>(i);
  component_parent_ = parent_;
  component_shift_.assign(boxes_.size(), GridPoint{});
  cyclic_.assign(boxes_.size(), 0);
  border_.assign(boxes_.size(), 0);
  encode_boxes();
}

// Overwrites box i with -i - 1, so box 0 reads -1 and box 41 reads -42, and a value >= 0 means no
// box. For CAVITY the old mark is saved first; one per box is enough because a box holds a single
// value. DOMAIN boxes held 0, so nothing is saved. The boxes do not overlap, which lets them be
// filled in parallel.
void SplitAndMergeGraph::encode_boxes() {
  if (type_ == ObjectType::CAVITY) {
    box_values_.resize(boxes_.size());
    for (std::size_t i = 0; i < boxes_.size(); ++i) box_values_[i] = data_(boxes_[i].origin);
  }
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, boxes_.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i)
                        fill_box(data_, boxes_[i], -static_cast<std::int32_t>(i) - 1);
                    });
  encoded_ = true;
}

void SplitAndMergeGraph::restore_data() {
  // box_values_ is filled for CAVITY only, and mark_areas() clears encoded_, so area marks are not
  // overwritten here.
  if (!encoded_ || type_ != ObjectType::CAVITY) return;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, boxes_.size(), 256),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i != r.end(); ++i) fill_box(data_, boxes_[i], box_values_[i]);
                    });
  encoded_ = false;
}

// Visits the one-point layer around the box, clipped to the grid. Edges and corners belong to it,
// so boxes that touch only diagonally count as neighbours. A single-point box away from the grid's
// edge gets 26 visits: 9 on each x face, 3 on each y face between them and the 2 z ends.
template <typename Visit>
void SplitAndMergeGraph::for_each_shell_point(const GridBox& box, Visit&& visit) const {
  const GridDims d = data_.dims();
  const int x0 = box.origin.x - 1, x1 = box.origin.x + box.size.x;
  const int y0 = box.origin.y - 1, y1 = box.origin.y + box.size.y;
  const int z0 = box.origin.z - 1, z1 = box.origin.z + box.size.z;
  for (int x = std::max(0, x0); x <= std::min(d[0] - 1, x1); ++x) {
    const bool x_face = x == x0 || x == x1;
    for (int y = std::max(0, y0); y <= std::min(d[1] - 1, y1); ++y) {
      if (x_face || y == y0 || y == y1) {
        for (int z = std::max(0, z0); z <= std::min(d[2] - 1, z1); ++z) visit(GridPoint{x, y, z});
      } else {
        // Here x and y are within the box, so the points between z0 and z1 are the box itself and
        // just the two ends belong to the shell.
        if (z0 >= 0) visit(GridPoint{x, y, z0});
        if (z1 < d[2]) visit(GridPoint{x, y, z1});
      }
    }
  }
}

void SplitAndMergeGraph::merge(util::Progress& progress) {
  if (!non_periodic_merge_allowed_) throw MergingNonBorderNodesNotAllowedError();
  if (!non_periodic_neighbors_allowed_) throw AddingNonPeriodicNeighborsNotAllowedError();
  if (!split_done_) split(progress);
  split_allowed_ = false;
  merge_started_ = true;
  progress.check_stop();
  progress.step("Merging boxes");
  const Grid3<std::int8_t>& mask = discretization_.grid;
  ConcurrentUnionFind joins(boxes_.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, boxes_.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      progress.check_stop();
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        const int self = static_cast<int>(i);
                        bool border = false;
                        for_each_shell_point(boxes_[i], [&](GridPoint p) {
                          const std::size_t at = data_.index(p);
                          // A neighbour outside the cell joins nothing yet; it flags the box for
                          // the periodic scan, which skips unflagged boxes.
                          if (mask[at] != 0) {
                            border = true;
                            return;
                          }
                          const std::int32_t value = data_[at];
                          if (value >= 0) return;
                          const int other = -value - 1;
                          // Contact is mutual, so the lower-numbered box reports the pair and the
                          // higher one can ignore it.
                          if (other > self) joins.unite(self, other);
                        });
                        border_[i] = border ? 1 : 0;
                      }
                    });
  // Joins made earlier through merge_nodes stay.
  const std::vector<int> roots = joins.roots();
  // Carries the parallel result over into parent_. unite_subgroups keeps the lower number as root,
  // so a subgroup ends up named after its lowest box.
  for (std::size_t i = 0; i < roots.size(); ++i) unite_subgroups(static_cast<int>(i), roots[i]);
}

void SplitAndMergeGraph::add_periodic_neighbors(util::Progress& progress) {
  // The scan relies on the border_ flags, which merge() sets, so merging comes first.
  if (!merge_started_) merge(progress);
  if (periodic_scanned_) return;
  progress.check_stop();
  progress.step("Finding periodic neighbours");
  const Grid3<std::int8_t>& mask = discretization_.grid;
  const auto& vectors = discretization_.combined_translation_vectors;
  tbb::combinable<std::vector<PeriodicLink>> found;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, boxes_.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      progress.check_stop();
                      auto& out = found.local();
                      std::vector<PeriodicLink> links;
                      for (std::size_t i = r.begin(); i != r.end(); ++i) {
                        if (!border_[i]) continue;
                        links.clear();
                        for_each_shell_point(boxes_[i], [&](GridPoint p) {
                          const std::int8_t m = mask(p);
                          if (m == 0) return;
                          // The representative of the point beyond the boundary, and its box.
                          const GridPoint w = vectors[static_cast<std::size_t>(-m - 1)];
                          const GridPoint q = p + w;
                          if (!data_.contains(q) || mask(q) != 0) return;
                          const std::int32_t value = data_(q);
                          if (value >= 0) return;
                          // Box i touches p, and p is q moved by -w, so the box found at q must be
                          // shifted by -w to lie beside box i. A box may link to itself;
                          // unite_components then sees a nonzero translation within one component
                          // and marks it cyclic.
                          links.push_back({static_cast<int>(i), -value - 1, -w});
                        });
                        std::sort(links.begin(), links.end(), [](const PeriodicLink& a, const PeriodicLink& b) {
                          return std::tie(a.second, a.translation.x, a.translation.y, a.translation.z) <
                                 std::tie(b.second, b.translation.x, b.translation.y, b.translation.z);
                        });
                        // Several shell points can give the same link, and sorting has put equal
                        // ones side by side. `first` is the same throughout this list, so it needs
                        // no comparison.
                        links.erase(std::unique(links.begin(), links.end(),
                                                [](const PeriodicLink& a, const PeriodicLink& b) {
                                                  return a.second == b.second && a.translation == b.translation;
                                                }),
                                    links.end());
                        out.insert(out.end(), links.begin(), links.end());
                      }
                    });
  found.combine_each([&](const std::vector<PeriodicLink>& part) {
    periodic_links_.insert(periodic_links_.end(), part.begin(), part.end());
  });
  // The thread-local lists can arrive in a different order from run to run. Sorting fixes the
  // order of the later unions.
  std::sort(periodic_links_.begin(), periodic_links_.end(), [](const PeriodicLink& a, const PeriodicLink& b) {
    return std::tie(a.first, a.second, a.translation.x, a.translation.y, a.translation.z) <
           std::tie(b.first, b.second, b.translation.x, b.translation.y, b.translation.z);
  });
  // Once links exist, another call of merge() is refused.
  if (!periodic_links_.empty()) non_periodic_neighbors_allowed_ = false;
  periodic_scanned_ = true;
}

int SplitAndMergeGraph::find_subgroup(int box) {
  int root = box;
  while (parent_[static_cast<std::size_t>(root)] != root) root = parent_[static_cast<std::size_t>(root)];
  // Second pass: points the boxes on the path straight at the root, so later lookups are short.
  while (parent_[static_cast<std::size_t>(box)] != root) {
    const int next = parent_[static_cast<std::size_t>(box)];
    parent_[static_cast<std::size_t>(box)] = root;
    box = next;
  }
  return root;
}

SplitAndMergeGraph::Root SplitAndMergeGraph::find_component(int subgroup) {
  // Shifts are relative to the parent; compress the path with summed shifts.
  std::vector<int> path;
  int root = subgroup;
  while (component_parent_[static_cast<std::size_t>(root)] != root) {
    path.push_back(root);
    root = component_parent_[static_cast<std::size_t>(root)];
  }
  // Goes from the root end outward, so a parent's shift is already relative to the root when its
  // child adds it. For a chain c -> b -> root with x shifts 2 and 3, b keeps 3 and c becomes 2 + 3
  // = 5. A node directly below the root already has its final shift.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    const auto node = static_cast<std::size_t>(*it);
    const auto parent = static_cast<std::size_t>(component_parent_[node]);
    if (static_cast<int>(parent) != root) component_shift_[node] += component_shift_[parent];
    component_parent_[node] = root;
  }
  return {root, subgroup == root ? GridPoint{} : component_shift_[static_cast<std::size_t>(subgroup)]};
}

// Changes parent_ alone. It must not run once components are linked, because component links hang
// on subgroup roots and an absorbed root's link would no longer be looked up;
// non_periodic_merge_allowed_ guards this.
void SplitAndMergeGraph::unite_subgroups(int a, int b) {
  a = find_subgroup(a);
  b = find_subgroup(b);
  if (a == b) return;
  if (a > b) std::swap(a, b);
  parent_[static_cast<std::size_t>(b)] = a;
}

void SplitAndMergeGraph::unite_components(int a, int b, GridPoint delta) {
  // delta = shift(b) - shift(a).
  const Root ra = find_component(find_subgroup(a));
  const Root rb = find_component(find_subgroup(b));
  if (ra.root == rb.root) {
    // The two are already connected by another path. If that path implies a different translation,
    // the region reaches its own periodic image: with equal shifts and a delta of 20 along x, it
    // repeats every 20 steps.
    if (rb.shift - ra.shift != delta) cyclic_[static_cast<std::size_t>(ra.root)] = 1;
    return;
  }
  // shift(root b) - shift(root a):
  const GridPoint link = delta - rb.shift + ra.shift;
  // The flag is read at component roots, so the surviving root has to inherit it from both sides.
  const bool cyclic = cyclic_[static_cast<std::size_t>(ra.root)] || cyclic_[static_cast<std::size_t>(rb.root)];
  // The lower root survives whichever side it is on, and link changes sign when that is b's root.
  // Along x, a delta of 20 with a's shift 20 and b's shift 0 gives link = 20 - 0 + 20 = 40.
  if (ra.root < rb.root) {
    component_parent_[static_cast<std::size_t>(rb.root)] = ra.root;
    component_shift_[static_cast<std::size_t>(rb.root)] = link;
    cyclic_[static_cast<std::size_t>(ra.root)] = cyclic;
  } else {
    component_parent_[static_cast<std::size_t>(ra.root)] = rb.root;
    component_shift_[static_cast<std::size_t>(ra.root)] = -link;
    cyclic_[static_cast<std::size_t>(rb.root)] = cyclic;
  }
}

void SplitAndMergeGraph::merge_periodic_border(util::Progress& progress) {
  if (!periodic_scanned_) add_periodic_neighbors(progress);
  progress.check_stop();
  progress.step("Merging across the periodic boundary");
  for (std::size_t n = 0; n < periodic_links_.size(); ++n) {
    if (n % 4096 == 0) progress.check_stop();
    const PeriodicLink& link = periodic_links_[n];
    // The first periodic union rules out further direct merges, since those could replace the
    // subgroup roots that component links refer to.
    non_periodic_merge_allowed_ = false;
    unite_components(link.first, link.second, link.translation);
  }
}

void SplitAndMergeGraph::merge_nodes(int first, int second) {
  const auto count = static_cast<int>(boxes_.size());
  if (first < 0 || second < 0 || first >= count || second >= count) throw NotNeighboringError();
  split_allowed_ = false;
  merge_started_ = true;
  // A known periodic link takes precedence over direct contact, and the first in sorted order is
  // used if the pair has several. The list stays empty until add_periodic_neighbors() has run.
  const auto periodic = std::find_if(periodic_links_.begin(), periodic_links_.end(), [&](const PeriodicLink& l) {
    return (l.first == first && l.second == second) || (l.first == second && l.second == first);
  });
  if (periodic != periodic_links_.end()) {
    non_periodic_merge_allowed_ = false;
    // The stored translation is the shift of the link's second box relative to its first, so it is
    // negated when the caller names the pair the other way round.
    const GridPoint delta = periodic->first == first ? periodic->translation : -periodic->translation;
    unite_components(first, second, delta);
    return;
  }
  if (!is_neighboring(boxes_[static_cast<std::size_t>(first)], boxes_[static_cast<std::size_t>(second)]))
    throw NotNeighboringError();
  if (!non_periodic_merge_allowed_) throw MergingNonBorderNodesNotAllowedError();
  unite_subgroups(first, second);
}

// True also for boxes joined only through the periodic boundary, because the component roots are
// compared and not the subgroups.
bool SplitAndMergeGraph::is_merged(int first, int second) {
  return find_component(find_subgroup(first)).root == find_component(find_subgroup(second)).root;
}

Areas SplitAndMergeGraph::get_all_areas() {
  Areas areas;
  if (split_allowed_) return areas;
  const std::size_t n = boxes_.size();
  std::vector<int> area_of_root(n, -1);
  std::vector<int> area(n);
  std::vector<int> subgroup(n);
  std::vector<GridPoint> shift(n);
  std::vector<int> roots;  // per area, its component root
  // Areas are numbered as their first box turns up, so area order follows the lowest box number in
  // each.
  for (std::size_t i = 0; i < n; ++i) {
    subgroup[i] = find_subgroup(static_cast<int>(i));
    const Root r = find_component(subgroup[i]);
    shift[i] = r.shift;
    if (area_of_root[static_cast<std::size_t>(r.root)] < 0) {
      area_of_root[static_cast<std::size_t>(r.root)] = static_cast<int>(roots.size());
      roots.push_back(r.root);
    }
    area[i] = area_of_root[static_cast<std::size_t>(r.root)];
  }
  const std::size_t count = roots.size();
  // Reference subgroup of each area: most boxes, the first seen on ties.
  std::vector<int> boxes_in_subgroup(n, 0);
  for (std::size_t i = 0; i < n; ++i) ++boxes_in_subgroup[static_cast<std::size_t>(subgroup[i])];
  std::vector<int> reference(count, -1);
  for (std::size_t i = 0; i < n; ++i) {
    int& ref = reference[static_cast<std::size_t>(area[i])];
    if (ref < 0 ||
        boxes_in_subgroup[static_cast<std::size_t>(subgroup[i])] > boxes_in_subgroup[static_cast<std::size_t>(ref)])
      ref = subgroup[i];
  }
  std::vector<GridPoint> reference_shift(count);
  for (std::size_t a = 0; a < count; ++a) reference_shift[a] = find_component(reference[a]).shift;

  areas.offsets.assign(count + 1, 0);
  for (std::size_t i = 0; i < n; ++i) ++areas.offsets[static_cast<std::size_t>(area[i]) + 1];
  for (std::size_t a = 0; a < count; ++a) areas.offsets[a + 1] += areas.offsets[a];
  areas.boxes.resize(n);
  areas.unfolding.resize(n);
  areas.subgroups.resize(n);
  // Next free slot of each area. Filling in box order keeps an area's boxes sorted by number.
  std::vector<std::int64_t> fill(areas.offsets.begin(), areas.offsets.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto a = static_cast<std::size_t>(area[i]);
    const auto slot = static_cast<std::size_t>(fill[a]++);
    areas.boxes[slot] = boxes_[i];
    // Measured from the reference subgroup, which therefore stays in place while the others move
    // next to it. If the reference has x shift 20 and another subgroup 0, they get 0 and -20.
    areas.unfolding[slot] = shift[i] - reference_shift[a];
    areas.subgroups[slot] = subgroup[i];
  }
  for (std::size_t a = 0; a < count; ++a)
    if (cyclic_[static_cast<std::size_t>(roots[a])]) areas.cyclic_area_indices.push_back(static_cast<int>(a));
  return areas;
}

// Replaces the box numbers by area numbers, -1 for area 0 and so on. The box numbers are then gone
// from the grid, so steps that look up neighbours through it must have finished.
void SplitAndMergeGraph::mark_areas(const Areas& areas) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, areas.size(), 16),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t a = r.begin(); a != r.end(); ++a)
                        for (auto b = areas.offsets[a]; b < areas.offsets[a + 1]; ++b)
                          fill_box(data_, areas.boxes[static_cast<std::size_t>(b)], -static_cast<std::int32_t>(a) - 1);
                    });
  encoded_ = false;
}

Areas start_split_and_merge_pipeline(Grid3<std::int32_t>& data, const Discretization& discretization, ObjectType type,
                                     util::Progress& progress, StageTimes* times) {
  SplitAndMergeGraph graph(data, discretization, type);
  {
    StageTimer timer(times, &StageTimes::split);
    graph.split(progress);
  }
  // Lives to the end of the function, so it also spans collecting the areas and the final write to
  // the grid.
  StageTimer timer(times, &StageTimes::merge);
  graph.merge(progress);
  graph.add_periodic_neighbors(progress);
  graph.merge_periodic_border(progress);
  Areas areas = graph.get_all_areas();
  if (type == ObjectType::DOMAIN)
    graph.mark_areas(areas);
  else
    graph.restore_data();
  return areas;
}

// Collects the points on the faces of each box, including faces that adjoin another box of the
// same area, so the list can hold more than the area's outer surface. It misses none of that
// surface, since a point within a box has only points of that box around it. A 4 x 4 x 4 box gives
// 64 - 8 = 56 points; one at most 2 wide along some axis gives them all.
SurfaceCells get_domain_surface_cells(const Areas& areas) {
  SurfaceCells surface;
  for (std::size_t a = 0; a < areas.size(); ++a) {
    for (auto b = areas.offsets[a]; b < areas.offsets[a + 1]; ++b) {
      const GridBox& box = areas.boxes[static_cast<std::size_t>(b)];
      const GridPoint shift = areas.unfolding[static_cast<std::size_t>(b)];
      const GridPoint last = box.last();
      for_each_box_cell(box, [&](GridPoint p) {
        if (p.x == box.origin.x || p.x == last.x || p.y == box.origin.y || p.y == last.y || p.z == box.origin.z ||
            p.z == last.z) {
          surface.cells.push_back(p);
          surface.unfolded.push_back(p + shift);
        }
      });
    }
    // Marks the end of this area's range, valid for both lists because they grow together.
    surface.offsets.push_back(static_cast<std::int64_t>(surface.cells.size()));
  }
  return surface;
}

}  // namespace vitrel::cavity
