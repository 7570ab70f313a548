/*
 * Keeps the VTK actors of the structure on show in step with its data and view settings.
 * create_scene removes the old structure actors, builds edges, atoms, bonds and polyhedra again,
 * places the camera and rebuilds the cavity surfaces. update_scene is the light path: it applies
 * the visibility flags and loads cavity meshes when a kind is first shown. Element colours pass
 * through one lookup table, `lut`, rewritten in place for each structure. The chosen style and
 * bond colouring are members that survive a rebuild, while the camera is stored with each
 * structure's settings.
 */
#include "gui/view3d/visualization.hpp"

#include "gui/view3d/cavity_actor.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <vtkActor.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkLight.h>
#include <vtkLightCollection.h>
#include <vtkLookupTable.h>
#include <vtkMolecule.h>
#include <vtkMoleculeMapper.h>
#include <vtkNamedColors.h>
#include <vtkPNGWriter.h>
#include <vtkPeriodicTable.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>
#include <vtkWindowToImageFilter.h>

#include "config/configuration.hpp"
#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "core/cavity_results.hpp"
#include "gui/current_structure.hpp"
#include "gui/view3d/atom_filter.hpp"
#include "gui/view3d/bond_rules.hpp"
#include "util/messages.hpp"
#include "gui/view3d/camera_framing.hpp"
#include "gui/view3d/element_colors.hpp"
#include "gui/view3d/molecule_actor.hpp"
#include "gui/view3d/vtk_view.hpp"

namespace vitrel::gui {

namespace msg = util::messages;

namespace {


// A name VTK does not know gives black.
std::array<double, 3> named_color(vtkNamedColors* colors, const char* name) {
  std::array<double, 3> rgb{};
  colors->GetColorRGB(name, rgb.data());
  return rgb;
}

// Cell centre (the origin is the cell's lower corner): the camera looks at it
// and the cavity surfaces are stored relative to it. Absent for cells without
// a lattice matrix.
std::optional<core::Vec3> cell_centre(const core::Atoms& atoms) {
  if (!atoms.volume || !atoms.volume->has_lattice_matrix()) return std::nullopt;
  const auto* cell = atoms.volume->parallelepiped();
  // Minv takes fractional coordinates to space, so a cube of side 20 with its origin at zero has
  // its centre at (10, 10, 10). The lattice test above comes first because the cell pointer is
  // used right away.
  return core::Vec3(cell->Minv * core::Vec3(0.5, 0.5, 0.5) + cell->origin);
}

}  // namespace

Visualization::Visualization(const CurrentStructure* current_structure, SettingsResultsPtr settings_results)
    : current_structure(current_structure),
      settings_results(std::move(settings_results)),
      lut(vtkSmartPointer<vtkLookupTable>::New()),
      colors(vtkSmartPointer<vtkNamedColors>::New()) {
  polyhedron_color = named_color(colors, "Gold");
  indicated_cavipy_color = named_color(colors, "Yellow");
  ring_color = named_color(colors, "Yellow");
  auto table = vtkSmartPointer<vtkPeriodicTable>::New();
  // VTK's palette only sets the number of slots here; the loop below replaces the colours
  // themselves.
  table->GetDefaultLUT(lut);
  const auto element_colors = element_color_table(static_cast<std::size_t>(lut->GetNumberOfTableValues()));
  for (std::size_t n = 0; n < element_colors.size(); ++n)
    lut->SetTableValue(static_cast<vtkIdType>(n), element_colors[n][0], element_colors[n][1], element_colors[n][2], 1.0);
}

Visualization::~Visualization() {
  // The observer carries a raw pointer to this object. If the renderer lives longer, its next
  // StartEvent would call into a destroyed object.
  if (render && cut_observer_renderer_ == render.Get()) render->RemoveObserver(cut_observer_);
}

// The shared current structure goes first, the result given to the constructor is the fallback.
// The pointer does not own anything and may be null, so callers test it.
CompSettingResult* Visualization::current() const {
  if (current_structure && current_structure->get()) return current_structure->get().get();
  return settings_results.get();
}

VisualizationSettings* Visualization::settings() const {
  CompSettingResult* sr = current();
  return sr ? &sr->vis_settings : nullptr;
}

void Visualization::apply_lighting(vtkActor* actor) const {
  vtkProperty* p = actor->GetProperty();
  p->SetAmbient(ambient);
  p->SetDiffuse(diffuse);
  p->SetSpecular(specular);
  p->SetSpecularPower(specular_power);
}

// The order of the steps matters. The user's camera is saved before a new one is placed, the
// serial of the last drawing is compared before it is overwritten, place_camera needs the molecule
// built by add_molecule, and update_scene comes last because it sets the visibility of the actors
// made before it.
void Visualization::create_scene(vtkRenderer* renderer) {
  // The first renderer is kept; later calls draw into it whatever they pass.
  if (!render) render = renderer;
  CompSettingResult* sr = current();
  if (!render || !sr || !sr->atoms || sr->atoms->number == 0) return;
  const core::Atoms& source = *sr->atoms;

  // A rebuild of the structure on show (an index filter typed, a status
  // update) keeps the user's rotation and zoom: the camera below restores it.
  if (atom_actor && drawn_serial_ == sr->serial && drawn_camera_ == StoredCamera(sr->vis_settings))
    if (vtkCamera* camera = render->GetActiveCamera()) store_camera(camera, sr->vis_settings);

  // A highlighted cavity or ring belongs to the structure it was chosen in.
  if (drawn_serial_ != sr->serial) {
    remove_indicated_cavity();
    focus_cut_.reset();  // a focus belongs to the structure it was made in
  }
  if (drawn_serial_ != sr->serial) remove_ring();
  remove_structure_actors();
  // The scene is built from the atoms of a single cell again.
  supercell_repeats = {1, 1, 1};
  add_cell_edges(source);
  apply_element_colors(*sr);
  add_molecule(source);
  // Names and distances go in two parallel lists: entry k of one belongs to entry k of the other.
  if (sr->tetrahedra && !sr->tetrahedra->list_cc_dist.empty()) {
    std::vector<std::string> pairs;
    std::vector<double> distances;
    for (const auto& cc : sr->tetrahedra->list_cc_dist) {
      pairs.push_back(cc.center + "-" + cc.corner);
      distances.push_back(cc.max_distance);
    }
    update_polyhedron(pairs, distances);
  }
  place_camera(source, sr->vis_settings);
  // place_camera may have given the main renderer a new camera object, and the highlight layer
  // would go on following the old one.
  if (highlight_layer_) highlight_layer_->SetActiveCamera(render->GetActiveCamera());

  drawn_serial_ = sr->serial;
  // A copy of the camera settings as drawn. If the stored camera is changed from elsewhere before
  // the next rebuild, the comparison at the top fails and the stored camera wins over the one on
  // screen.
  drawn_camera_.emplace(sr->vis_settings);
  update_cavity();
  update_scene();
}

// Takes the actors out of the renderer, but apart from the polyhedra leaves the member pointers
// set until the building steps replace them. Rings and the highlighted cavity are not touched;
// create_scene handles them by serial. Needs a renderer.
void Visualization::remove_structure_actors() {
  for (vtkActor* actor : {atom_actor.Get(), bond_actor.Get(), bounding_box_actor.Get(), domain_cavity_actor.Get(),
                          surface_cavity_actor.Get(), center_cavity_actor.Get()})
    if (actor) render->RemoveActor(actor);
  for (auto& actor : poly_actor) render->RemoveActor(actor);
  poly_actor.clear();
  poly_mesh_ = {};
}

void Visualization::add_cell_edges(const core::Atoms& source) {
  // Cleared first so that a structure without a cell does not keep the previous box; update_scene
  // tests this pointer.
  bounding_box_actor = nullptr;
  if (!source.volume) return;
  // The edges are set from the periodic flags before cell_edges() is read below.
  if (auto* cell = source.volume->parallelepiped()) cell->set_edges_from_periodic(cell->periodic_boundary);
  add_edge_actor(source.volume->cell_edges());
}

void Visualization::add_edge_actor(const std::vector<core::Segment>& edges) {
  bounding_box_actor = nullptr;
  if (edges.empty()) return;
  // All edges in one poly-data actor.
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& [a, b] : edges) {
    // Each edge brings its own two points, so a box of 12 edges stores 24; the line cell then
    // joins the two ids just handed out.
    const vtkIdType ids[2] = {points->InsertNextPoint(a.data()), points->InsertNextPoint(b.data())};
    lines->InsertNextCell(2, ids);
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(points);
  poly->SetLines(lines);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(poly);
  bounding_box_actor = vtkSmartPointer<vtkActor>::New();
  bounding_box_actor->SetMapper(mapper);
  bounding_box_actor->GetProperty()->SetColor(bounding_box_color.data());
  render->AddActor(bounding_box_actor);
}

void Visualization::apply_element_colors(const CompSettingResult& sr) {
  // The table's colours, then the structure's own.
  const std::map<std::string, std::array<int, 3>>* overrides = nullptr;
  if (sr.config_vis && sr.config_vis->atoms) overrides = &sr.config_vis->atoms->elems_color;
  // The whole table is written, not only the overrides, so that no colour of the previous
  // structure stays behind.
  const auto element_colors = element_color_table(static_cast<std::size_t>(lut->GetNumberOfTableValues()), overrides);
  for (std::size_t n = 0; n < element_colors.size(); ++n)
    lut->SetTableValue(static_cast<vtkIdType>(n), element_colors[n][0], element_colors[n][1], element_colors[n][2], 1.0);
}

// Fills the molecule in two passes, atoms before bonds, because a bond needs the molecule ids of
// both its ends. Needs `lut` to be ready, as its size limits the atomic numbers and both layers
// colour by it.
void Visualization::add_molecule(const core::Atoms& source) {
  // The atoms the index filter shows, then the bonds inside the cell between
  // two of them (each symmetric pair once).
  const std::optional<core::BondList>& bonds = source.bonds();
  const AtomFilter filter = drawing_filter(source.number);
  atoms = drawing_copy(source.positions, source.elements);
  molecule = vtkSmartPointer<vtkMolecule>::New();
  // Maps an index in the structure to the id in the molecule, -1 for a hidden atom. With atoms 0
  // and 2 of three shown it ends as {0, -1, 1}; the bond loop may use it only after shows_bond has
  // passed both ends.
  vtk_atoms.assign(static_cast<std::size_t>(source.number), -1);
  const int last_number = static_cast<int>(lut->GetNumberOfTableValues()) - 1;
  for (int i = 0; i < source.number; ++i) {
    if (!filter.shows(i)) continue;
    int z = atomic_number(source.elements[static_cast<std::size_t>(i)]);
    if (z > last_number) z = 0;  // the cavity pseudo-element has no VTK radius
    const auto p = source.positions.row(i);
    vtk_atoms[static_cast<std::size_t>(i)] =
        molecule->AppendAtom(static_cast<unsigned short>(z), p(0), p(1), p(2)).GetId();
  }
  mol0 = vtkSmartPointer<vtkMolecule>::New();
  // Copied before the bonds are appended, so mol0 holds the shown atoms alone.
  mol0->DeepCopyStructure(molecule);
  if (bonds) {
    const auto& shifts = source.shifts();
    for (std::size_t i = 0; i < bonds->size(); ++i) {
      const auto& partners = (*bonds)[i];
      for (std::size_t k = 0; k < partners.size(); ++k) {
        const auto j = static_cast<std::size_t>(partners[k]);
        // This also drops an atom listed as its own partner, which happens when it is bonded to
        // its periodic image.
        if (j <= i) continue;
        if (!filter.shows_bond(static_cast<int>(i), static_cast<int>(j))) continue;
        // shifts[i][k] belongs to partner k of atom i. Where there is no such entry, the bond is
        // taken to lie inside the cell.
        if (i < shifts.size() && k < shifts[i].size()) {
          const core::Shift& s = shifts[i][k];
          if (s[0] != 0 || s[1] != 0 || s[2] != 0) continue;  // across the boundary: not drawn
        }
        molecule->AppendBond(vtk_atoms[i], vtk_atoms[j], 1);
      }
    }
  }

  make_atom_actor(molecule);
  render->AddActor(atom_actor);

  bond_mapper = vtkSmartPointer<vtkMoleculeMapper>::New();
  bond_mapper->SetInputData(molecule);
  bond_mapper->UseBallAndStickSettings();
  bond_mapper->SetLookupTable(lut);
  // The spheres belong to the atom layer. With them on here they would be drawn twice, and
  // MoleculeActor, which needs a layer of bonds alone, would not switch to lines.
  bond_mapper->RenderAtomsOff();
  auto bond_layer = vtkSmartPointer<MoleculeActor>::New();
  bond_layer->set_molecule_mapper(bond_mapper, layer_limits_);
  bond_actor = bond_layer;
  apply_lighting(bond_actor);
  render->AddActor(bond_actor);
  // Keep the chosen style and bond colouring across rebuilds.
  if (view_style != BALL_STICK) set_viewstyle(view_style);
  // Only the single colour has to be set again, since the ball-and-stick preset already colours
  // bonds by atom. It follows the style because presets set the bond colouring too.
  if (bond_mode == SINGLE) set_bond_color_mode(true, bond_color[0], bond_color[1], bond_color[2]);
}

// Sets up a default view along the z axis, then lets the camera stored for this structure replace
// it. The half extents stay in members because the axis views work out their distance from them
// later.
void Visualization::place_camera(const core::Atoms& source, VisualizationSettings& vs) {
  // From the atoms' extent; with an index filter from that of all atoms, so
  // that the axis views keep their distance.
  double b[6];
  // Equal counts mean that the filter hides nothing.
  if (molecule->GetNumberOfAtoms() == source.number) {
    atom_mapper->GetBounds(b);
  } else {
    for (int axis = 0; axis < 3; ++axis) {
      b[2 * axis] = source.positions.col(axis).minCoeff();
      b[2 * axis + 1] = source.positions.col(axis).maxCoeff();
    }
  }
  halfX = (b[1] - b[0]) / 2;
  halfY = (b[3] - b[2]) / 2;
  halfZ = (b[5] - b[4]) / 2;
  vtkCamera* camera = nullptr;
  // A lower bound this high or an upper bound this low is no usable box, so VTK's own reset
  // chooses the view.
  if (b[0] > MAX_BOUNDS || b[2] > MAX_BOUNDS || b[4] > MAX_BOUNDS || b[1] < -MAX_BOUNDS || b[3] < -MAX_BOUNDS ||
      b[5] < -MAX_BOUNDS) {
    render->ResetCamera();
    camera = render->GetActiveCamera();
  } else {
    // A new object starts from VTK's default angle and carries over nothing of the previous
    // structure's camera.
    auto fresh = vtkSmartPointer<vtkCamera>::New();
    render->SetActiveCamera(fresh);
    camera = fresh;
    // A flat structure (no extent along y) falls back on the extent along x or z.
    double half = *halfY != 0 ? *halfY : std::max(*halfX, *halfZ);
    // A single atom has no extent at all; without this the camera would sit on its focal point.
    if (half == 0) half = 1.0;
    // At the default 30 degrees a half extent of 10 puts the camera about 53.5 from the centre.
    const double d = camera_distance(camera) * half;
    // Without a lattice the middle of the bounds takes the place of the cell centre.
    const core::Vec3 c = cell_centre(source).value_or(core::Vec3(0.5 * (b[0] + b[1]), 0.5 * (b[2] + b[3]),
                                                                 0.5 * (b[4] + b[5])));
    camera->SetFocalPoint(c.x(), c.y(), c.z());
    camera->SetPosition(c.x(), c.y(), c.z() + d);
    camera->SetViewUp(0, 1, 0);
    render->ResetCameraClippingRange();
  }

  // Each structure keeps its own camera.
  if (!vs.camera_position) {
    // On the first drawing the default view becomes the stored one, so later rebuilds have a
    // camera to return to.
    store_camera(camera, vs);
  } else {
    camera->SetPosition(vs.camera_position->data());
    if (vs.camera_focal_point) camera->SetFocalPoint(vs.camera_focal_point->data());
    if (vs.camera_view_up) camera->SetViewUp(vs.camera_view_up->data());
    if (vs.camera_view_angle) camera->SetViewAngle(*vs.camera_view_angle);
    // Moving the camera leaves the old near and far planes in place, which could cut the structure
    // off.
    render->ResetCameraClippingRange();
  }
}

// Distance factor: d = half / tan(v / 180) * SCALE_FACTOR with the view angle v
// in degrees (30 degrees give about 5.35).
double Visualization::camera_distance(vtkCamera* camera) const {
  return 1.0 / std::tan(camera->GetViewAngle() / 180.0) * SCALE_FACTOR;
}

// Applies the structure's flags to the existing actors without building atoms or bonds again.
// Without a drawn scene it does nothing.
void Visualization::update_scene() {
  if (!atom_actor) return;
  // Read back from the mappers, so that the members match what is drawn after a preset or a
  // rebuild has set its own radii.
  atomic_radius_scale_factor = atom_mapper->GetAtomicRadiusScaleFactor();
  bond_radius_scale_factor = bond_mapper->GetBondRadius();
  const VisualizationSettings* vs = settings();
  if (!vs) return;
  if (bounding_box_actor) bounding_box_actor->SetVisibility(vs->show_bounding_box);
  atom_mapper->SetRenderAtoms(vs->show_atoms);
  // Each mapper is held to its own half of the molecule, spheres here and sticks in bond_mapper.
  atom_mapper->RenderBondsOff();
  bond_mapper->SetRenderBonds(vs->show_bonds);
  bond_mapper->RenderAtomsOff();
  for (auto& actor : poly_actor) actor->SetVisibility(vs->show_tetrahedra);
  const bool shown[3] = {vs->show_cavity_domains, vs->show_surface_cavities, vs->show_center_cavities};
  // A hidden kind has an actor without meshes until it is first shown. The loop comes before the
  // visibility calls because draw_cavity_meshes replaces the actor.
  for (std::size_t k = 0; k < 3; ++k)
    if (shown[k] && !cavity_meshes_drawn[k]) draw_cavity_meshes(k);
  if (domain_cavity_actor) domain_cavity_actor->SetVisibility(vs->show_cavity_domains);
  if (surface_cavity_actor) surface_cavity_actor->SetVisibility(vs->show_surface_cavities);
  if (center_cavity_actor) center_cavity_actor->SetVisibility(vs->show_center_cavities);
}

// Empties the renderer and drops the actors, mappers and molecule. With the serial reset, the next
// create_scene finds no earlier drawing and does not save the camera on screen as the structure's
// own. The null actors turn setters such as set_atom_opacity into no-ops.
void Visualization::clear_scene() {
  if (!render) return;
  remove_indicated_cavity();
  for (vtkActor* actor : {atom_actor.Get(), bond_actor.Get(), ring_actor.Get(), ring_atoms_actor.Get(), domain_cavity_actor.Get(),
                          surface_cavity_actor.Get(), center_cavity_actor.Get(), bounding_box_actor.Get()})
    if (actor) render->RemoveActor(actor);
  for (auto& actor : rings_actor) render->RemoveActor(actor);
  for (auto& actor : poly_actor) render->RemoveActor(actor);
  rings_actor.clear();
  poly_actor.clear();
  poly_mesh_ = {};
  atom_actor = bond_actor = ring_actor = ring_atoms_actor = bounding_box_actor = nullptr;
  ring_indices.reset();
  domain_cavity_actor = surface_cavity_actor = center_cavity_actor = nullptr;
  atom_mapper = bond_mapper = nullptr;
  molecule = mol0 = nullptr;
  atoms = nullptr;
  vtk_atoms.clear();
  drawn_serial_.reset();
  drawn_camera_.reset();
  focus_cut_.reset();
}

void Visualization::default_scene() {
  if (atom_actor) atom_actor->VisibilityOn();
  remove_ring();
}

// Moves a mesh stored about the cell centre to its place in the cell. Without a structure or a
// lattice the result is the identity, so callers can use it without a test.
vtkSmartPointer<vtkTransform> Visualization::cavity_translation() const {
  auto transform = vtkSmartPointer<vtkTransform>::New();
  const CompSettingResult* sr = current();
  if (sr && sr->atoms)
    if (auto c = cell_centre(*sr->atoms)) transform->Translate(c->x(), c->y(), c->z());
  return transform;
}

// Replaces the actors of the three cavity kinds. A kind that is hidden gets an actor without
// triangles, so its meshes are not fetched until update_scene first has to show them.
void Visualization::update_cavity() {
  CompSettingResult* sr = current();
  if (!render || !sr) return;
  const auto& colours = config::config().Colors;
  auto transform = cavity_translation();
  const VisualizationSettings& vs = sr->vis_settings;
  const bool shown[3] = {vs.show_cavity_domains, vs.show_surface_cavities, vs.show_center_cavities};
  // Counts the calls of rebuild, so the three calls below must keep the order of `shown`: domains,
  // surface cavities, centre cavities. update_scene and draw_cavity_meshes index
  // cavity_meshes_drawn in the same order.
  int kind = 0;
  auto rebuild = [&](vtkSmartPointer<vtkActor>& slot, const core::CavitiesBase* results,
                     const std::array<double, 3>& colour, const std::optional<IndexList>& indices) {
    const int k = kind++;
    // Reset before the early return, so a kind without results never counts as drawn.
    cavity_meshes_drawn[static_cast<std::size_t>(k)] = false;
    if (slot) render->RemoveActor(slot);
    slot = nullptr;
    if (!results) return;
    cavity_meshes_drawn[static_cast<std::size_t>(k)] = shown[k];
    // An empty list draws nothing, whereas an absent one would mean no filter and draw the meshes.
    slot = cavities_actor(*results, colour, shown[k] ? indices : std::optional<IndexList>(IndexList{}));
    slot->SetUserTransform(transform);
    render->AddActor(slot);
  };
  const CavityResult& cavity = sr->cavity;
  rebuild(domain_cavity_actor, cavity.domains ? &*cavity.domains : nullptr, colours.domain, vs.vis_cavity_domain_idx);
  rebuild(surface_cavity_actor, cavity.surface_cavities ? &*cavity.surface_cavities : nullptr, colours.surface_cavity,
          vs.vis_surface_cavity_idx);
  rebuild(center_cavity_actor, cavity.center_cavities ? &*cavity.center_cavities : nullptr, colours.center_cavity,
          vs.vis_center_cavity_idx);
}

// Exchanges the empty actor of one kind for one with its meshes. Without results or an actor it
// leaves everything as it is.
void Visualization::draw_cavity_meshes(std::size_t kind) {
  CompSettingResult* sr = current();
  vtkSmartPointer<vtkActor>* actor_slots[3] = {&domain_cavity_actor, &surface_cavity_actor, &center_cavity_actor};
  vtkSmartPointer<vtkActor>& slot = *actor_slots[kind];
  if (!render || !sr || !slot) return;
  const CavityResult& cavity = sr->cavity;
  const VisualizationSettings& vs = sr->vis_settings;
  const core::CavitiesBase* records[3] = {cavity.domains ? &*cavity.domains : nullptr,
                                          cavity.surface_cavities ? &*cavity.surface_cavities : nullptr,
                                          cavity.center_cavities ? &*cavity.center_cavities : nullptr};
  const std::optional<IndexList>* indices[3] = {&vs.vis_cavity_domain_idx, &vs.vis_surface_cavity_idx,
                                                &vs.vis_center_cavity_idx};
  if (!records[kind]) return;
  // The empty actor's colour, opacity and visibility carry over.
  auto actor = cavities_actor(*records[kind], std::nullopt, *indices[kind]);
  // Taken from the old actor while the slot still holds it; the assignment below may release its
  // last reference.
  actor->GetProperty()->DeepCopy(slot->GetProperty());
  actor->SetVisibility(slot->GetVisibility());
  actor->SetUserTransform(slot->GetUserTransform());
  render->RemoveActor(slot);
  slot = actor;
  render->AddActor(slot);
  // Keeps the next update_scene from building the same meshes again.
  cavity_meshes_drawn[kind] = true;
}

// Gives the renderer for highlights: a second one on layer 1, made on first use, or the main
// renderer while there is no window.
vtkRenderer* Visualization::highlight_layer() {
  vtkRenderWindow* window = render ? render->GetRenderWindow() : nullptr;
  if (!window) return render;
  if (!highlight_layer_) {
    highlight_layer_ = vtkSmartPointer<vtkRenderer>::New();
    highlight_layer_->SetLayer(1);
    highlight_layer_->InteractiveOff();  // the interactor turns the main layer's camera
    vtkLightCollection* lights = render->GetLights();
    // GetNextItem continues from the list's current place, so the walk is reset first. The light
    // objects themselves are shared, which lights the highlight like the scene.
    lights->InitTraversal();
    while (vtkLight* light = lights->GetNextItem()) highlight_layer_->AddLight(light);
  }
  if (!window->HasRenderer(highlight_layer_)) {
    // Layer 1 needs a window of at least two layers; the maximum keeps a higher number that is
    // already set.
    window->SetNumberOfLayers(std::max(window->GetNumberOfLayers(), 2));
    window->AddRenderer(highlight_layer_);
  }
  highlight_layer_->SetActiveCamera(render->GetActiveCamera());  // each structure has its own camera
  return highlight_layer_;
}

// Asks both renderers, because highlight_layer may have handed out the main one when the cavity
// was marked.
void Visualization::remove_indicated_cavity() {
  if (!indicated_cavity_actor) return;
  if (render) render->RemoveActor(indicated_cavity_actor);
  if (highlight_layer_) highlight_layer_->RemoveActor(indicated_cavity_actor);
  indicated_cavity_actor = nullptr;
}

// Highlights one cavity at a time, removing the last before it builds the next. An index beyond
// the meshes gives an empty actor rather than an error, since cavities_actor skips it.
void Visualization::set_cavity(const core::CavitiesBase& cavities, int index) {
  if (!render) return;
  remove_indicated_cavity();
  indicated_cavity_actor = cavities_actor(cavities, indicated_cavipy_color, IndexList{index});
  indicated_cavity_actor->SetUserTransform(cavity_translation());
  // The cavity kinds stay as the View tab has them; the highlight is drawn
  // in a layer over them, or it would be hidden inside its surface cavity.
  highlight_layer()->AddActor(indicated_cavity_actor);
  indicated_cavity_actor->VisibilityOn();
}

vtkSmartPointer<vtkActor> Visualization::cavities_actor(const core::CavitiesBase& cavities,
                                                        std::optional<std::array<double, 3>> color,
                                                        const std::optional<IndexList>& indices) const {
  // Without a filter every domain index is drawn, also for the cavity kinds.
  std::set<int> chosen;
  if (indices) {
    // The set drops repeated indices, which would put the same triangles in twice.
    chosen.insert(indices->begin(), indices->end());
  } else {
    const CompSettingResult* sr = current();
    const int count = sr && sr->cavity.domains ? static_cast<int>(sr->cavity.domains->mesh_count()) : 0;
    for (int i = 0; i < count; ++i) chosen.insert(i);
  }
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto triangles = vtkSmartPointer<vtkCellArray>::New();
  {
    std::vector<std::size_t> wanted;
    for (const int index : chosen)
      if (index >= 0 && static_cast<std::size_t>(index) < cavities.mesh_count()) wanted.push_back(index);
    try {
      cavities.prefetch_meshes(wanted);  // one read of the results file for all
    } catch (const std::exception&) {
      // each mesh is tried (and a failure logged) below
    }
  }
  for (int index : chosen) {
    if (index < 0 || static_cast<std::size_t>(index) >= cavities.mesh_count()) continue;
    const core::TriangleMesh* stored = nullptr;
    try {
      // Kept as a pointer so that the mesh can be used after the try block; a mesh that fails to
      // load is left out and the others are still drawn.
      stored = &cavities.mesh(static_cast<std::size_t>(index));
    } catch (const std::exception& e) {
      msg::log(e.what(), msg::LEVEL_WARNING);  // the results file changed since it was read
      continue;
    }
    const core::TriangleMesh& mesh = *stored;
    const std::size_t count = mesh.triangle_count();
    for (std::size_t t = 0; t < count; ++t) {
      // Nine numbers per triangle, x, y and z for each corner: triangle 2 starts at 18 and its
      // second corner at 21.
      const double* v = mesh.values.data() + t * 9;  // plane 0: vertices
      auto same = [](const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
      // A triangle with two equal corners has no area and no normal, and the cleaning filter below
      // would turn it into a line.
      if (same(v, v + 3) || same(v, v + 6) || same(v + 3, v + 6)) continue;
      const vtkIdType ids[3] = {points->InsertNextPoint(v), points->InsertNextPoint(v + 3),
                                points->InsertNextPoint(v + 6)};
      triangles->InsertNextCell(3, ids);
    }
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(points);
  poly->SetPolys(triangles);
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputData(poly);
  // Each triangle was added with three points of its own. Merging equal points lets neighbours
  // share them, and without that the normals could not be smoothed across edges.
  clean->PointMergingOn();
  clean->ConvertLinesToPointsOn();
  clean->ConvertPolysToLinesOn();
  clean->ConvertStripsToPolysOn();
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputConnection(clean->GetOutputPort());
  // Edges that bend by more than 30 degrees get separate normals and look sharp; flatter ones are
  // shaded smoothly.
  normals->SetFeatureAngle(30.0);
  normals->ComputeCellNormalsOn();
  normals->ComputePointNormalsOn();
  normals->SplittingOn();
  // Built now, not at the first frame that shows them: a later repaint (one
  // while the next calculation runs, say) must not stop the window.
  normals->Update();
  auto actor = vtkSmartPointer<CavityActor>::New();
  // The drawn mesh comes with normals, while the coarse copy starts from the cleaned polygons and
  // makes its own after clustering.
  actor->set_meshes(normals->GetOutputPort(), clean->GetOutputPort(), poly->GetBounds());
  const auto rgb = color.value_or(named_color(colors, "Peacock"));
  actor->GetProperty()->SetDiffuseColor(rgb.data());
  actor->GetProperty()->SetDiffuse(0.7);
  actor->GetProperty()->SetSpecular(0.5);
  actor->GetProperty()->SetSpecularPower(20);
  return actor;
}

// Puts the camera on one side of the focal point along a coordinate axis. The three axes share the
// distance derived from halfY, so switching between them does not change the zoom.
void Visualization::place_camera_on_axis(int axis, bool plus) {
  if (!render) return;
  // The focal point stays where it is, so apply_focus_cut would not notice the change and would go
  // on cutting the scene.
  focus_cut_.reset();
  vtkCamera* camera = render->GetActiveCamera();
  const double half = halfY.value_or(0.0);
  const double d = camera_distance(camera) * half * (plus ? 1.0 : -1.0);
  if (d == 0) return;  // nothing drawn yet
  // On the axis through the focal point (the origin for a centred cell).
  double position[3];
  camera->GetFocalPoint(position);
  // d is negative for the minus side, which puts the camera opposite.
  position[axis] += d;
  camera->SetPosition(position);
  // The up vector must not run along the viewing direction, so views along z use y and the others
  // use z.
  if (axis == 2)
    camera->SetViewUp(0, 1, 0);
  else
    camera->SetViewUp(0, 0, 1);
  render->ResetCameraClippingRange();
}

void Visualization::set_viewx(bool plus) { place_camera_on_axis(0, plus); }
void Visualization::set_viewy(bool plus) { place_camera_on_axis(1, plus); }
void Visualization::set_viewz(bool plus) { place_camera_on_axis(2, plus); }

void Visualization::set_focus_on_cavity_point(double x, double y, double z, double radius) {
  const double p[3] = {x, y, z};
  double moved[3];
  // The point is given in the frame of the cavity meshes, so it takes the same shift as their
  // actors.
  cavity_translation()->TransformPoint(p, moved);
  set_focus_on(moved[0], moved[1], moved[2], radius);
}

// Aims at the point from the side where the camera already stands and moves it along that line
// until a sphere of `radius` fits: at 30 degrees a radius of 6 gives a distance of about 23.2.
void Visualization::set_focus_on(double x, double y, double z, double radius) {
  if (!render) return;
  vtkCamera* camera = render->GetActiveCamera();
  double position[3];
  camera->GetPosition(position);
  double dir[3] = {position[0] - x, position[1] - y, position[2] - z};
  double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  if (length == 0) {  // the camera sits on the point: keep its viewing direction
    camera->GetDirectionOfProjection(dir);
    // The projection direction runs from the camera to the focal point, while dir runs from the
    // point to the camera.
    for (double& v : dir) v = -v;
    length = 1.0;
  }
  const double distance = framing_distance(radius, camera->GetViewAngle());
  camera->SetFocalPoint(x, y, z);
  camera->SetPosition(x + dir[0] / length * distance, y + dir[1] / length * distance,
                      z + dir[2] / length * distance);
  render->ResetCameraClippingRange();
  // Inside a glass the atoms between the camera and the point would hide it:
  // what lies nearer than the sphere is cut away at every frame.
  focus_cut_ = FocusCut{{x, y, z}, radius};
  // One observer per renderer is enough, because the callback reads the current focus through the
  // object; later calls only change focus_cut_.
  if (cut_observer_renderer_ != render.Get()) {
    auto command = vtkSmartPointer<vtkCallbackCommand>::New();
    command->SetClientData(this);
    // VTK takes a plain function pointer here, so the lambda captures nothing and the object
    // arrives as client data.
    command->SetCallback([](vtkObject*, unsigned long, void* client, void*) {
      static_cast<Visualization*>(client)->apply_focus_cut();
    });
    cut_observer_ = render->AddObserver(vtkCommand::StartEvent, command);
    cut_observer_renderer_ = render.Get();
  }
  apply_focus_cut();
}

// Runs at the start of each frame once a focus has been set, and returns at once when the focus
// has been dropped. It has to be repeated because other calls reset the clipping range.
void Visualization::apply_focus_cut() {
  if (!focus_cut_ || !render) return;
  vtkCamera* camera = render->GetActiveCamera();
  double focal[3];
  camera->GetFocalPoint(focal);
  // Panned or reset elsewhere: the whole scene again.
  const double moved = std::hypot(focal[0] - focus_cut_->point[0], focal[1] - focus_cut_->point[1],
                                  focal[2] - focus_cut_->point[2]);
  // The tolerance grows with the radius, 6e-6 for a radius of 6, so rounding does not pass for a
  // pan.
  if (moved > 1e-6 * std::max(1.0, focus_cut_->radius)) {
    focus_cut_.reset();
    render->ResetCameraClippingRange();
    return;
  }
  double range[2];
  camera->GetClippingRange(range);
  // At a distance of 23.2 and a radius of 6 the near plane lies at 17.2. Zoomed in to 4, inside
  // the sphere, the difference is negative and the floor of 0.004 applies, as a near plane must
  // stay in front of the camera. The far plane always reaches past the sphere.
  const double near = std::max(camera->GetDistance() - focus_cut_->radius, 1e-3 * camera->GetDistance());
  camera->SetClippingRange(near, std::max(range[1], camera->GetDistance() + focus_cut_->radius));
}

bool Visualization::fit_view() {
  if (!render || !atom_actor) return false;
  focus_cut_.reset();
  double b[6];
  render->ComputeVisiblePropBounds(b);
  // VTK reports reversed bounds when nothing is visible. The negated form also catches values that
  // are not numbers.
  if (!(b[0] <= b[1] && b[2] <= b[3] && b[4] <= b[5])) {
    // Nothing visible (every layer unticked): the atoms' extent.
    if (!atoms || atoms->number == 0) return false;
    for (int axis = 0; axis < 3; ++axis) {
      b[2 * axis] = atoms->positions.col(axis).minCoeff();
      b[2 * axis + 1] = atoms->positions.col(axis).maxCoeff();
    }
  }
  const Eigen::Vector3d centre(0.5 * (b[0] + b[1]), 0.5 * (b[2] + b[3]), 0.5 * (b[4] + b[5]));
  std::vector<Eigen::Vector3d> corners;
  // The three bits of `corner` choose the upper or lower bound per axis: corner 5, binary 101,
  // takes b[1], b[2] and b[5].
  for (int corner = 0; corner < 8; ++corner)
    corners.emplace_back(b[corner & 1 ? 1 : 0], b[corner & 2 ? 3 : 2], b[corner & 4 ? 5 : 4]);
  // The viewing direction stays: the camera moves along it until the box of
  // what is drawn just fits the view.
  vtkCamera* camera = render->GetActiveCamera();
  // fitting_distance expects up at right angles to the viewing direction, which a stored view-up
  // need not be.
  camera->OrthogonalizeViewUp();
  Eigen::Vector3d direction, up;
  camera->GetDirectionOfProjection(direction.data());
  camera->GetViewUp(up.data());
  int width = 0, height = 0;
  render->GetTiledSize(&width, &height);
  const double aspect = width > 0 && height > 0 ? static_cast<double>(width) / height : 1.0;
  // The second term is a lower limit, the distance that shows a sphere of radius 1 (about 3.86 at
  // 30 degrees), so a box without size does not draw the camera onto its centre.
  const double distance = std::max(fitting_distance(corners, centre, direction, up, camera->GetViewAngle(), aspect),
                                   framing_distance(1.0, camera->GetViewAngle()));
  const Eigen::Vector3d position = centre - distance * direction;
  camera->SetFocalPoint(centre.data());
  camera->SetPosition(position.data());
  render->ResetCameraClippingRange();
  return true;
}

// Turns the view back to look down the z axis with y up and leaves centre and distance to
// fit_view. The angle is set before that call because the distance depends on it.
bool Visualization::reset_view() {
  if (!render || !atom_actor) return false;
  vtkCamera* camera = render->GetActiveCamera();
  double focal[3];
  camera->GetFocalPoint(focal);
  camera->SetPosition(focal[0], focal[1], focal[2] + camera->GetDistance());
  camera->SetViewUp(0, 1, 0);
  camera->SetViewAngle(30.0);  // VTK's default, as a new camera has it
  return fit_view();
}

bool Visualization::save_screenshot(const std::string& file_name) {
  // The frame is drawn first and then read; without a widget or a drawn frame no file is written.
  if (!vtk_widget || !vtk_widget->render_now()) return false;
  auto filter = vtkSmartPointer<vtkWindowToImageFilter>::New();
  filter->SetInput(vtk_widget->render_window());
  filter->SetInputBufferTypeToRGB();
  // Uses the frame just drawn instead of rendering another one.
  filter->ShouldRerenderOff();
  filter->ReadFrontBufferOn();
  filter->Update();
  auto writer = vtkSmartPointer<vtkPNGWriter>::New();
  writer->SetFileName(file_name.c_str());
  writer->SetInputConnection(filter->GetOutputPort());
  writer->Write();
  // A path that cannot be written shows up here, as Write itself returns nothing.
  return writer->GetErrorCode() == 0;
}

// Gives both mappers the same preset, then puts back what the preset overrides: the split into two
// layers, a single bond colour and the visibility flags. A value outside the listed styles selects
// the fast preset.
void Visualization::set_viewstyle(int style) {
  if (!atom_actor || !bond_actor) return;
  view_style = static_cast<ViewType>(style);
  for (vtkMoleculeMapper* mapper : {atom_mapper.Get(), bond_mapper.Get()}) {
    switch (style) {
      case BALL_STICK: mapper->UseBallAndStickSettings(); break;
      case LIQUORICE_STICK: mapper->UseLiquoriceStickSettings(); break;
      case VDW: mapper->UseVDWSpheresSettings(); break;
      default: mapper->UseFastSettings(); break;
    }
    mapper->SetLookupTable(lut);
  }
  atom_mapper->RenderBondsOff();
  bond_mapper->RenderAtomsOff();
  if (bond_mode == SINGLE) {
    bond_mapper->SetBondColorModeToSingleColor();
    bond_mapper->SetBondColor(static_cast<unsigned char>(bond_color[0]), static_cast<unsigned char>(bond_color[1]),
                              static_cast<unsigned char>(bond_color[2]));
  }
  // The presets switch both layers on; the structure's flags decide.
  if (const VisualizationSettings* vs = settings()) {
    atom_mapper->SetRenderAtoms(vs->show_atoms);
    bond_mapper->SetRenderBonds(vs->show_bonds);
  }
  // The preset has brought its own radii, so the members are read again.
  atomic_radius_scale_factor = atom_mapper->GetAtomicRadiusScaleFactor();
  bond_radius_scale_factor = bond_mapper->GetBondRadius();
}

// Without a drawn atom layer the value is dropped, not kept for later; the setters for bonds and
// polyhedra below treat a missing actor the same way.
void Visualization::set_atom_opacity(double value) {
  if (!atom_actor) return;
  atom_opacity = value;
  atom_actor->GetProperty()->SetOpacity(value);
}

void Visualization::set_bond_opacity(double value) {
  if (!bond_actor) return;
  bond_opacity = value;
  bond_actor->GetProperty()->SetOpacity(value);
}

void Visualization::set_polyhedron_opacity(double value) {
  if (poly_actor.empty()) return;
  polyhedron_opacity = value;
  for (auto& actor : poly_actor) actor->GetProperty()->SetOpacity(value);
}

void Visualization::set_polyhedron_color(double r, double g, double b) {
  if (poly_actor.empty()) return;
  polyhedron_color = {r, g, b};
  for (auto& actor : poly_actor) actor->GetProperty()->SetColor(r, g, b);
}

// Returns the member slot rather than the actor, which rebuilds replace. An unknown kind gives
// null, and a known slot may itself be empty, so callers test both.
vtkSmartPointer<vtkActor>* Visualization::cavity_actor_slot(const std::string& kind) {
  if (kind == "center") return &center_cavity_actor;
  if (kind == "surface") return &surface_cavity_actor;
  if (kind == "domain") return &domain_cavity_actor;
  return nullptr;
}

// The value lives in the actor's property only; draw_cavity_meshes copies it when it exchanges an
// empty actor.
void Visualization::set_cavity_opacity(double value, const std::string& kind) {
  auto* slot = cavity_actor_slot(kind);
  if (slot && *slot) (*slot)->GetProperty()->SetOpacity(value);
}

void Visualization::set_cavity_color(double r, double g, double b, const std::string& kind) {
  auto* slot = cavity_actor_slot(kind);
  if (slot && *slot) (*slot)->GetProperty()->SetColor(r, g, b);
}

void Visualization::set_radius_scale_factor(double value) {
  if (!atom_actor) return;
  atomic_radius_scale_factor = value;
  atom_mapper->SetAtomicRadiusScaleFactor(static_cast<float>(value));
}

void Visualization::set_bond_radius_scale_factor(double value) {
  if (!bond_actor) return;
  bond_radius_scale_factor = value;
  bond_mapper->SetBondRadius(static_cast<float>(value));
}

void Visualization::set_bond_color_mode(bool single, int r, int g, int b) {
  if (!bond_actor) return;
  if (single) {
    bond_mode = SINGLE;
    // Clamped before the cast to a byte, where 300 would wrap to 44.
    bond_color = {std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
    bond_mapper->SetBondColorModeToSingleColor();
    bond_mapper->SetBondColor(static_cast<unsigned char>(bond_color[0]), static_cast<unsigned char>(bond_color[1]),
                              static_cast<unsigned char>(bond_color[2]));
  } else {
    // bond_color keeps the last single colour.
    bond_mode = BY_ATOMS;
    bond_mapper->SetBondColorModeToDiscreteByAtom();
  }
}

// Changes the table of the two mappers but not `lut`; the next set_viewstyle puts `lut` back.
void Visualization::set_lookuptable(vtkLookupTable* table) {
  if (atom_mapper) atom_mapper->SetLookupTable(table);
  if (bond_mapper) bond_mapper->SetLookupTable(table);
}

// Remembered even without a box, because add_edge_actor reads it for the next one.
void Visualization::set_bounding_box_color(double r, double g, double b) {
  bounding_box_color = {r, g, b};
  if (bounding_box_actor) bounding_box_actor->GetProperty()->SetColor(r, g, b);
}

// Stores position, focal point, up vector and angle together, so that place_camera can bring back
// the whole view. The clipping range is left out, as it is worked out again after each move.
void Visualization::store_camera(vtkCamera* camera, VisualizationSettings& vs) {
  Vec3d v{};
  camera->GetPosition(v.data());
  vs.camera_position = v;
  camera->GetFocalPoint(v.data());
  vs.camera_focal_point = v;
  camera->GetViewUp(v.data());
  vs.camera_view_up = v;
  vs.camera_view_angle = camera->GetViewAngle();
}

}  // namespace vitrel::gui
