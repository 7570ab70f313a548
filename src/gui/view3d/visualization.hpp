#pragma once
// The scene builder: turns the current structure into VTK actors (cell edges,
// atoms and bonds as one molecule drawn by two mappers, cavity surfaces) and
// offers the setters through which the panels change what is drawn and how.
// One instance, owned by the main window; GUI thread only.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <vtkSmartPointer.h>
#include <vtkType.h>

#include "gui/comp_setting_result.hpp"
#include "gui/view3d/atom_filter.hpp"
#include "gui/view3d/camera_framing.hpp"
#include "gui/view3d/molecule_actor.hpp"
#include "gui/view3d/polyhedron_mesh.hpp"

class vtkActor;
class vtkCamera;
class vtkLookupTable;
class vtkMolecule;
class vtkMoleculeMapper;
class vtkNamedColors;
class vtkPeriodicTable;
class vtkRenderer;
class vtkTransform;

namespace vitrel::core {
class Atoms;
class CavitiesBase;
}  // namespace vitrel::core
namespace vitrel::computation {
class RINGs;
}

namespace vitrel::gui {

class CurrentStructure;
class VTKView;

class Visualization {
 public:
  enum ViewType { BALL_STICK = 0, LIQUORICE_STICK = 1, VDW = 2 };
  enum BackColorType { GRAD = 0, BLACK = 1, WHITE = 2 };
  enum BondMode { SINGLE = 0, BY_ATOMS = 1 };

  // Copies the camera's position, focal point, view-up and angle into a structure's settings.
  static void store_camera(vtkCamera* camera, VisualizationSettings& settings);

  static constexpr double MAX_BOUNDS = 1e10;
  static constexpr double SCALE_FACTOR = 0.9;

  // `current_structure` (the window's) may be null (tests); then
  // `settings_results` is the only source of the current structure.
  explicit Visualization(const CurrentStructure* current_structure, SettingsResultsPtr settings_results = nullptr);
  ~Visualization();
  Visualization(const Visualization&) = delete;
  Visualization& operator=(const Visualization&) = delete;

  const CurrentStructure* current_structure;
  SettingsResultsPtr settings_results;

  vtkSmartPointer<vtkRenderer> render;
  VTKView* vtk_widget = nullptr;

  // The drawing copy: the structure's positions and symbols without cell, or
  // the supercell's atoms after create_supercell.
  std::shared_ptr<core::Atoms> atoms;
  std::vector<vtkIdType> vtk_atoms;   // atom ids in the molecule, in atom order; -1 for an atom filtered out
  vtkSmartPointer<vtkMolecule> molecule;
  vtkSmartPointer<vtkMolecule> mol0;
  vtkSmartPointer<vtkActor> atom_actor, bond_actor;
  vtkSmartPointer<vtkMoleculeMapper> atom_mapper, bond_mapper;
  vtkSmartPointer<vtkActor> bounding_box_actor;
  std::array<double, 3> bounding_box_color{1.0, 1.0, 1.0};  // kept for rebuilt cell edges
  std::vector<vtkSmartPointer<vtkActor>> poly_actor;
  vtkSmartPointer<vtkActor> domain_cavity_actor, surface_cavity_actor, center_cavity_actor;
  // Whether each of them (domains, surface, centre) holds its meshes: a hidden
  // kind's actor is empty until shown, so that meshes still in the results
  // file are read only when drawn.
  std::array<bool, 3> cavity_meshes_drawn{false, false, false};
  void draw_cavity_meshes(std::size_t kind);  // fills the empty actor of kind 0, 1 or 2
  vtkSmartPointer<vtkActor> indicated_cavity_actor;
  // The highlighted ring: a tube with a filled face along the ring, and its
  // atoms. Both have their own colours; the shared table `lut` is never
  // written for a ring.
  vtkSmartPointer<vtkActor> ring_actor, ring_atoms_actor;
  std::optional<IndexList> ring_indices;  // the highlighted ring's atoms
  std::vector<vtkSmartPointer<vtkActor>> rings_actor;

  double ambient = 0.3, diffuse = 0.5, specular = 1.0, specular_power = 40;
  double atom_opacity = 1.0, bond_opacity = 1.0;
  double atomic_radius_scale_factor = 0.3, bond_radius_scale_factor = 0.075;
  std::array<int, 3> bond_color{0, 0, 0};
  BondMode bond_mode = BY_ATOMS;
  double polyhedron_opacity = 0.5;
  std::array<double, 3> polyhedron_color;
  std::array<double, 3> indicated_cavipy_color;
  // Ring style (the edit tab's Ring page): one colour for the whole ring, or
  // the tube in `ring_color` and each atom in its element's colour.
  double ring_opacity = 1.0;
  bool ring_single_color = true;
  std::array<double, 3> ring_color;  // named colour "Yellow"
  vtkSmartPointer<vtkLookupTable> lut;  // element colours by atomic number, 0 ... 1
  vtkSmartPointer<vtkNamedColors> colors;
  ViewType view_style = BALL_STICK;
  BackColorType back_color = GRAD;
  std::optional<double> halfX, halfY, halfZ;
  // Atom counts above which the atom and bond layers are drawn lighter
  // (points while turning, bond lines in still frames); shared with their actors.
  LayerLimits& layer_limits() { return *layer_limits_; }

  // The current structure: the main window's when there is one.
  CompSettingResult* current() const;
  // Its visualization settings (null without a current structure).
  VisualizationSettings* settings() const;

  void create_scene(vtkRenderer* renderer);
  void update_scene();
  void clear_scene();
  void default_scene();
  void update_cavity();
  // Highlights cavity `index` of `cavities` in `indicated_cavipy_color`, over
  // the cavity kinds drawn (they stay as the View tab has them): in a second
  // layer of the render window, sharing the camera.
  void set_cavity(const core::CavitiesBase& cavities, int index);
  // Highlights ring `index` of the driver's list (drawn whole across the cell
  // boundary); an absent index or driver only removes the highlight.
  void set_ring(const computation::RINGs* driver, std::optional<int> index);
  // The same for a ring given by its atoms.
  void set_ring_atoms(const IndexList& ring);
  void remove_ring();
  // One tube and atom set per list of ring atoms (the scripting functions),
  // replacing the previous ones; atoms in their element colours.
  void show_rings(const std::vector<IndexList>& rings);
  void set_ring_opacity(double value);
  // Components 0 ... 255; redraws a highlighted ring.
  void set_ring_color_mode(bool single, int r = 255, int g = 255, int b = 0);
  // Bonds drawn again from the structure's bond table (its enabled pairs), or
  // from its own bond list when it has no table. Nothing before a renderer.
  void update_bonds();
  // Coordination polyhedra of the (centre-corner) pairs within the given
  // distances, in pair order; logs their number. Returns that number.
  int update_polyhedron(const std::vector<std::string>& pairs, const std::vector<double>& max_distances);
  // The same in two halves: the mesh (bond search and hulls, seconds on a
  // million atoms: a worker may build it from a copy of `atoms`) and its
  // drawing, one actor for all polyhedra (GUI thread).
  static PolyhedronMesh build_polyhedra(const core::Atoms& drawing, const std::vector<std::string>& pairs,
                                        const std::vector<double>& max_distances,
                                        util::Progress& progress = util::no_progress());
  int draw_polyhedra(PolyhedronMesh mesh, const std::vector<std::string>& pairs);
  // Shows polyhedron i when the predicate holds for its order value q.
  void show_polyhedra(const std::function<bool(double)>& predicate);
  // Polyhedra whose facets the polyhedron actor holds now.
  std::size_t shown_polyhedra() const;
  // The structure repeated nx x ny x nz times along its lattice vectors (the
  // structure itself is not changed); nothing for a cell without lattice matrix.
  void create_supercell(int nx, int ny, int nz);
  // The same in two steps, so that the long one (atoms, bonds, molecules) can
  // run on a worker: it changes nothing of the scene and stops at
  // util::Cancelled; the other puts the parts into the scene (GUI thread).
  struct SupercellParts {
    std::array<int, 3> repeats{1, 1, 1};
    std::shared_ptr<core::Atoms> atoms;
    std::vector<vtkIdType> vtk_atoms;
    vtkSmartPointer<vtkMolecule> molecule, mol0, bonded;
  };
  std::optional<SupercellParts> prepare_supercell(int nx, int ny, int nz,
                                                  util::Progress& progress = util::no_progress()) const;
  void show_supercell(SupercellParts parts);
  // The repeats drawn: 1, 1, 1 after create_scene.
  std::array<int, 3> supercell_repeats{1, 1, 1};
  // Only the atoms of `indices` (all when absent) with the bonds among them;
  // the full bond layer stays, thinned.
  void view_atoms(const std::optional<IndexList>& indices, bool visible = true);

  // Camera directions: the active camera on the axis at distance d (negative when
  // `plus` is false); the focal point stays.
  void set_viewx(bool plus = true);
  void set_viewy(bool plus = true);
  void set_viewz(bool plus = true);
  // The camera looks at the point from its present direction, at the distance
  // where a sphere of `radius` (angstrom) about it fills the view. Until the
  // focal point moves (a pan, Fit view, an axis view, another structure) the
  // scene nearer to the camera than that sphere is cut away, also while the
  // user turns and zooms.
  void set_focus_on(double x, double y, double z, double radius = FOCUS_RADIUS);
  // The radius of that cut while it holds.
  std::optional<double> focus_cut_radius() const {
    return focus_cut_ ? std::optional<double>(focus_cut_->radius) : std::nullopt;
  }
  // Everything drawn in view: the focal point at the centre of the visible
  // objects' bounds, the camera along its direction until their box just
  // fits the view. False when nothing is drawn.
  bool fit_view();
  // The orientation a structure opens with (looking down -z, y up, the
  // default view angle), then fit_view().
  bool reset_view();
  // The same for a point of the cavity results, which lie relative to the cell centre.
  void set_focus_on_cavity_point(double x, double y, double z, double radius = FOCUS_RADIUS);
  // Captures the render window as RGB and writes a PNG; false without a view.
  bool save_screenshot(const std::string& file_name);

  void set_viewstyle(int style);
  void set_atom_opacity(double value);
  void set_bond_opacity(double value);
  void set_polyhedron_opacity(double value);
  void set_polyhedron_color(double r, double g, double b);
  // kind: "center", "surface" or "domain"; any other text does nothing.
  void set_cavity_opacity(double value, const std::string& kind = "surface");
  void set_cavity_color(double r, double g, double b, const std::string& kind = "surface");
  void set_radius_scale_factor(double value);
  void set_bond_radius_scale_factor(double value);
  void set_bond_color_mode(bool single, int r = 255, int g = 255, int b = 255);
  void set_lookuptable(vtkLookupTable* table);
  // Colour of the cell edges, components 0 ... 1 (the background actions use it).
  void set_bounding_box_color(double r, double g, double b);

  // Accepts a batch result record and keeps nothing of it: the scene is always
  // drawn from the current structure.
  template <class T>
  void set_results(const T&) {}

 private:
  // The parts of create_scene, in order.
  void remove_structure_actors();
  void add_cell_edges(const core::Atoms& source);
  void add_edge_actor(const std::vector<std::pair<Eigen::Vector3d, Eigen::Vector3d>>& edges);
  void apply_element_colors(const CompSettingResult& sr);
  // One molecule of the atoms and the bonds inside the cell, drawn by two mappers.
  void add_molecule(const core::Atoms& source);
  // From the atoms' extent and the cell centre; a structure's stored camera wins.
  void place_camera(const core::Atoms& source, VisualizationSettings& vs);

  // The record whose scene is built (absent after clear_scene) and the camera
  // it then stored: rebuilding the same record keeps the camera the user has
  // moved since, unless code has stored another camera in the meantime.
  struct StoredCamera {
    std::optional<Vec3d> position, focal_point, view_up;
    std::optional<double> view_angle;
    explicit StoredCamera(const VisualizationSettings& vs)
        : position(vs.camera_position), focal_point(vs.camera_focal_point), view_up(vs.camera_view_up),
          view_angle(vs.camera_view_angle) {}
    bool operator==(const StoredCamera&) const = default;
  };
  std::shared_ptr<LayerLimits> layer_limits_ = std::make_shared<LayerLimits>();
  std::optional<std::uint64_t> drawn_serial_;
  PolyhedronMesh poly_mesh_;                     // what poly_actor draws
  std::function<bool(double)> poly_predicate_;  // on q: which polyhedra show (all when empty)
  // Puts the facets of the shown polyhedra into the polyhedron actor.
  void fill_polyhedra();
  bool polyhedron_shown(std::size_t record, const AtomFilter& filter) const;
  std::optional<StoredCamera> drawn_camera_;

  // The layer the highlighted cavity is drawn in, over the scene (the main
  // renderer itself while it has no render window).
  vtkRenderer* highlight_layer();
  void remove_indicated_cavity();
  vtkSmartPointer<vtkRenderer> highlight_layer_;
  // The focused sphere whose front the near clipping plane follows.
  struct FocusCut {
    std::array<double, 3> point;
    double radius;
  };
  std::optional<FocusCut> focus_cut_;
  unsigned long cut_observer_ = 0;
  vtkRenderer* cut_observer_renderer_ = nullptr;
  // Run before every frame of the renderer.
  void apply_focus_cut();

  void apply_lighting(vtkActor* actor) const;
  // The atom layer on `mol` (ball and stick through the shared colour table);
  // the bonds stay off unless this layer draws them as well.
  void make_atom_actor(vtkMolecule* mol, bool with_bonds = false);
  // A bond layer on `mol`: atom rendering off, the bond colour mode, the
  // structure's bond opacity and thickness when it has a bond table.
  void make_bond_actor(vtkMolecule* mol);
  // Appends the bonds of the drawing copy by the structure's bond table (or
  // its own in-cell bonds without one) between atoms the molecule holds.
  void append_drawing_bonds(vtkMolecule* mol) const { append_drawing_bonds(mol, atoms.get(), vtk_atoms); }
  void append_drawing_bonds(vtkMolecule* mol, const core::Atoms* drawing, const std::vector<vtkIdType>& ids) const;
  // The structure's atom index filter over a drawing of `atom_count` atoms.
  AtomFilter drawing_filter(int atom_count) const;
  // Atom opacity, size and colours of the structure's atom record, if any.
  void apply_atom_record(vtkActor* actor, vtkMoleculeMapper* mapper);
  double camera_distance(vtkCamera* camera) const;
  void place_camera_on_axis(int axis, bool plus);
  vtkSmartPointer<vtkActor> cavities_actor(const core::CavitiesBase& cavities, std::optional<std::array<double, 3>> color,
                                           const std::optional<IndexList>& indices) const;
  vtkSmartPointer<vtkActor>* cavity_actor_slot(const std::string& kind);
  vtkSmartPointer<vtkTransform> cavity_translation() const;
  // Tube and face along the ring, and the ring's atoms, at their unwrapped
  // positions; the atoms in `ring_color` when `single`, else by element.
  std::pair<vtkSmartPointer<vtkActor>, vtkSmartPointer<vtkActor>> ring_actors(const IndexList& ring,
                                                                               bool single) const;
};

}  // namespace vitrel::gui
