#pragma once
// Split-and-merge: the connected regions ("areas") of relevant grid points
// inside a periodic cell. The grid is split into boxes of uniform content at the
// first differing element in row-major order; touching boxes (faces, edges or
// corners) are joined; boxes that touch across the periodic boundary are joined
// with the lattice vector between them, which unfolds every area into one
// contiguous piece and reveals the areas that wrap around the cell onto
// themselves (cyclic areas). Joins are union-find over boxes: first within the
// grid (the subgroups), then across the boundary with offsets.
#include <cstdint>
#include <span>
#include <vector>

#include "computation/cavity/discretization.hpp"
#include "computation/cavity/grid.hpp"
#include "computation/cavity/stage_times.hpp"
#include "util/progress.hpp"

namespace vitrel::cavity {

// DOMAIN: relevant points hold 0 (free of atoms). CAVITY: relevant points hold
// a negative cavity mark.
enum class ObjectType { DOMAIN = 0, CAVITY = 1 };

// The areas of one pipeline run, in one order. Cells are not stored: every
// area is a list of boxes (as they lie in the cell) with the translation that
// moves each box into the area's unfolded piece.
struct Areas {
  std::vector<GridBox> boxes;            // area after area
  std::vector<GridPoint> unfolding;      // per box: added to its cells to unfold them
  std::vector<int> subgroups;            // per box: its piece connected inside the grid
  std::vector<std::int64_t> offsets{0};  // boxes of area i: [offsets[i], offsets[i + 1])
  std::vector<int> cyclic_area_indices;  // ascending

  std::size_t size() const { return offsets.size() - 1; }
  std::int64_t cell_count(std::size_t area) const;
  // Cells of each box in row-major order, boxes in area order.
  std::vector<GridPoint> cells(std::size_t area) const;
  std::vector<GridPoint> unfolded_cells(std::size_t area) const;
};

class SplitAndMergeGraph {
 public:
  // `data` is borrowed for the graph's lifetime and changed while it works:
  // relevant points temporarily hold their box number; `restore_data` puts the
  // original values back (CAVITY), `mark_areas` writes -(area + 1) (DOMAIN).
  SplitAndMergeGraph(Grid3<std::int32_t>& data, const Discretization& discretization, ObjectType type);

  // The box to split first (the whole grid unless set). Fails with
  // InitialNodeAlreadySetError when set twice and AddingNodesNotAllowedError
  // once merging has begun.
  void set_initial_node(const GridBox& box);
  // Fails with SplitNotAllowedError after the split or once merging has begun.
  void split(util::Progress& progress = util::no_progress());
  // Joins boxes that touch inside the grid. Fails with
  // AddingNonPeriodicNeighborsNotAllowedError once periodic neighbours exist and
  // with MergingNonBorderNodesNotAllowedError once the periodic merge has begun.
  void merge(util::Progress& progress = util::no_progress());
  // Finds the boxes that touch across the periodic boundary.
  void add_periodic_neighbors(util::Progress& progress = util::no_progress());
  // Joins them with their lattice vectors; an inconsistent vector marks a cycle.
  void merge_periodic_border(util::Progress& progress = util::no_progress());
  // Joins two boxes: NotNeighboringError unless they touch in the grid or are
  // periodic neighbours; MergingNonBorderNodesNotAllowedError for boxes touching
  // in the grid once the periodic merge has begun.
  void merge_nodes(int first, int second);
  // True when the second box's group is the first box's group.
  bool is_merged(int first, int second);

  // Boxes at least this large split their candidates in parallel; the boxes
  // and their order do not depend on it.
  std::int64_t parallel_split_volume = std::int64_t{1} << 21;

  // Boxes after the split, in graph order (the order they were made).
  const std::vector<GridBox>& boxes() const { return boxes_; }
  // Empty while splitting is still allowed.
  Areas get_all_areas();
  void mark_areas(const Areas& areas);
  void restore_data();

 private:
  int find_subgroup(int box);
  struct Root {
    int root;
    GridPoint shift;  // shift of the subgroup minus shift of its root
  };
  Root find_component(int subgroup);
  void unite_subgroups(int a, int b);
  void unite_components(int a, int b, GridPoint delta);
  template <typename Visit>
  void for_each_shell_point(const GridBox& box, Visit&& visit) const;
  void encode_boxes();

  Grid3<std::int32_t>& data_;
  const Discretization& discretization_;
  ObjectType type_;
  GridBox initial_;
  bool initial_set_ = false;
  bool split_allowed_ = true;
  bool split_done_ = false;
  bool non_periodic_neighbors_allowed_ = true;
  bool non_periodic_merge_allowed_ = true;
  bool merge_started_ = false;
  bool encoded_ = false;
  bool periodic_scanned_ = false;

  std::vector<GridBox> boxes_;
  std::vector<std::int32_t> box_values_;  // CAVITY: the value each box held
  std::vector<int> parent_;               // subgroups: boxes joined inside the grid
  std::vector<int> component_parent_;     // per subgroup root: periodic joins
  std::vector<GridPoint> component_shift_;
  std::vector<char> cyclic_;
  std::vector<char> border_;  // per box: its shell reaches outside the cell
  struct PeriodicLink {
    int first, second;
    GridPoint translation;  // shift(second) - shift(first) in the unfolded area
  };
  std::vector<PeriodicLink> periodic_links_;
};

// The whole pipeline: split, merge, periodic neighbours, periodic merge, areas.
// DOMAIN writes -(i + 1) over the cells of area i; CAVITY leaves the grid as it was.
Areas start_split_and_merge_pipeline(Grid3<std::int32_t>& data, const Discretization& discretization, ObjectType type,
                                     util::Progress& progress = util::no_progress(), StageTimes* times = nullptr);

// Per area, the cells on the six outer layers of each of its boxes (every
// neighbour of such a cell outside its box is an atom point, another domain's
// point or outside the cell). `unfolded` moves them with their boxes.
struct SurfaceCells {
  std::vector<std::int64_t> offsets{0};
  std::vector<GridPoint> cells;
  std::vector<GridPoint> unfolded;
  std::size_t size() const { return offsets.size() - 1; }
  std::span<const GridPoint> of(std::size_t area) const {
    return {cells.data() + offsets[area], cells.data() + offsets[area + 1]};
  }
};
SurfaceCells get_domain_surface_cells(const Areas& areas);

}  // namespace vitrel::cavity
