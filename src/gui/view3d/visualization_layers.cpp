// The scene builder's operations that redraw the atom and bond layers: a new
// bond table, a supercell, a subset of atoms.
#include <vtkActor.h>
#include <vtkLookupTable.h>
#include <vtkMolecule.h>
#include <vtkMoleculeMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "core/cell.hpp"
#include "gui/view3d/bond_rules.hpp"
#include "gui/view3d/element_colors.hpp"
#include "gui/view3d/molecule_actor.hpp"
#include "gui/view3d/visualization.hpp"

namespace vitrel::gui {

// Rebuilds the atom and bond actors from molecules whose atoms are appended in drawing order, so
// the ids kept per atom can join bonds to them. Each rebuild starts from a molecule without bonds,
// adds the bonds and wraps it in a fresh mapper and actor, which the caller puts into the
// renderer. The supercell path splits this: a const preparation fills a separate set of parts, and
// a later step moves them into the members and replaces the actors. The members `atoms`,
// `vtk_atoms`, `mol0` and the colour table `lut` are shared by these steps, and the first two must
// describe the same atoms.
AtomFilter Visualization::drawing_filter(int atom_count) const {
  const CompSettingResult* sr = current();
  // The filter names the structure's atoms: a supercell's drawing shows them all.
  if (!sr || !sr->atoms || sr->atoms->number != atom_count) return AtomFilter(atom_count, std::nullopt);
  // Only the counts are compared, so a 1 x 1 x 1 supercell is still filtered, while 2 x 1 x 1 of
  // 100 atoms has 200 and shows them all.
  return AtomFilter(atom_count, sr->vis_settings.vis_atom_idx);
}

void Visualization::append_drawing_bonds(vtkMolecule* mol, const core::Atoms* drawing,
                                         const std::vector<vtkIdType>& ids) const {
  const CompSettingResult* sr = current();
  // There must be one id per drawn atom, because `ids` is indexed by atom number below; lists of
  // different length append nothing.
  if (!drawing || !sr || ids.size() != static_cast<std::size_t>(drawing->number)) return;
  const core::Atoms& atoms = *drawing;
  // Bonds between two drawn atoms, by their ids in the molecule.
  auto append = [&](std::size_t i, int j) {
    const vtkIdType a = ids[i], b = ids[static_cast<std::size_t>(j)];
    if (a >= 0 && b >= 0) mol->AppendBond(a, b, 1);
  };
  // With a table the bonds are searched anew in the drawing itself, so this branch also serves a
  // supercell. Every entry is appended as listed, without the j > i test of the branch below.
  if (sr->config_vis && sr->config_vis->bonds) {
    const core::BondList bonds = drawing_bonds(atoms, enabled_rules(*sr->config_vis->bonds));
    for (std::size_t i = 0; i < bonds.size(); ++i)
      for (int j : bonds[i]) append(i, j);
    return;
  }
  // No table yet: the structure's own bonds inside the cell.
  if (!sr->atoms || sr->atoms->number != atoms.number) return;
  const auto& bonds = sr->atoms->bonds();
  if (!bonds) return;
  const auto& shifts = sr->atoms->shifts();
  for (std::size_t i = 0; i < bonds->size(); ++i)
    for (std::size_t k = 0; k < (*bonds)[i].size(); ++k) {
      const int j = (*bonds)[i][k];
      // A bond listed under both of its ends is appended once: 2-5 is taken at i = 2 and skipped
      // at i = 5.
      if (static_cast<std::size_t>(j) <= i) continue;
      // A nonzero shift means the partner is a periodic image; a stick between the two stored
      // positions would run through the cell. An entry without a recorded shift counts as inside
      // the cell.
      if (i < shifts.size() && k < shifts[i].size() && shifts[i][k] != core::Shift{0, 0, 0}) continue;
      append(i, j);
    }
}

// Replaces the members `atom_mapper` and `atom_actor` but leaves the renderer alone: the caller
// removes the old actor beforehand and adds the new one afterwards. Opacity and any radius other
// than the ball and stick preset are also the caller's to set.
void Visualization::make_atom_actor(vtkMolecule* mol, bool with_bonds) {
  atom_mapper = vtkSmartPointer<vtkMoleculeMapper>::New();
  atom_mapper->SetInputData(mol);
  atom_mapper->UseBallAndStickSettings();
  atom_mapper->SetLookupTable(lut);
  if (!with_bonds) atom_mapper->RenderBondsOff();
  auto actor = vtkSmartPointer<MoleculeActor>::New();
  actor->set_molecule_mapper(atom_mapper, layer_limits_);
  atom_actor = actor;
  apply_lighting(atom_actor);
  atom_actor->GetProperty()->SetPointSize(2.0f);  // the points of a light frame (the spheres ignore it)
}

// Like make_atom_actor, this only replaces the members, so the old bond actor has to leave the
// renderer before the call; afterwards nothing here points to it.
void Visualization::make_bond_actor(vtkMolecule* mol) {
  bond_mapper = vtkSmartPointer<vtkMoleculeMapper>::New();
  bond_mapper->SetInputData(mol);
  bond_mapper->UseBallAndStickSettings();
  bond_mapper->SetLookupTable(lut);
  bond_mapper->RenderAtomsOff();
  if (bond_mode == SINGLE) {
    bond_mapper->SetBondColorModeToSingleColor();
    bond_mapper->SetBondColor(static_cast<unsigned char>(bond_color[0]), static_cast<unsigned char>(bond_color[1]),
                              static_cast<unsigned char>(bond_color[2]));
  }
  auto actor = vtkSmartPointer<MoleculeActor>::New();
  actor->set_molecule_mapper(bond_mapper, layer_limits_);
  bond_actor = actor;
  apply_lighting(bond_actor);
  bond_actor->GetProperty()->SetSpecularColor(1.0, 1.0, 1.0);
  const CompSettingResult* sr = current();
  if (sr && sr->config_vis && sr->config_vis->bonds) {
    const auto& record = *sr->config_vis->bonds;
    // The setters take no actor or mapper, so they are called only once `bond_actor` and
    // `bond_mapper` are the new ones. A scale factor of zero or less leaves the thickness as it
    // is, while the opacity is taken unchecked.
    set_bond_opacity(record.opacity);
    if (record.scale_factor > 0) set_bond_radius_scale_factor(record.scale_factor);
  }
  // Hidden bonds are switched off in the mapper; the actor still exists and can be added to the
  // renderer as usual.
  if (const VisualizationSettings* vs = settings()) bond_mapper->SetRenderBonds(vs->show_bonds);
}

// The element colours go into the shared table `lut`, not a copy, so the bond layer and later
// layers using that table take them too.
void Visualization::apply_atom_record(vtkActor* actor, vtkMoleculeMapper* mapper) {
  const CompSettingResult* sr = current();
  if (!sr || !sr->config_vis || !sr->config_vis->atoms) return;
  const auto& record = *sr->config_vis->atoms;
  actor->GetProperty()->SetOpacity(record.opacity);
  if (record.scale_factor > 0) mapper->SetAtomicRadiusScaleFactor(static_cast<float>(record.scale_factor));
  for (const auto& [symbol, rgb] : record.elems_color) {
    const int z = atomic_number(symbol);
    // Entry 0 is not writable from the record: it is the colour for numbers that do not fit the
    // table. Components are scaled from 0 ... 255 to 0 ... 1, so 51 becomes 0.2.
    if (z > 0 && z < lut->GetNumberOfTableValues())
      lut->SetTableValue(z, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1.0);
  }
  mapper->SetLookupTable(lut);
}

void Visualization::update_bonds() {
  if (!render || !mol0) return;
  if (bond_actor) render->RemoveActor(bond_actor);
  auto bonded = vtkSmartPointer<vtkMolecule>::New();
  // Starting from `mol0` instead of `molecule` keeps the bonds of the previous table out of the
  // new layer. The copy keeps the atom order, so the ids in `vtk_atoms` stay valid.
  bonded->DeepCopyStructure(mol0);
  append_drawing_bonds(bonded);
  molecule = bonded;
  make_bond_actor(bonded);
  render->AddActor(bond_actor);
}

void Visualization::create_supercell(int nx, int ny, int nz) {
  if (auto parts = prepare_supercell(nx, ny, nz)) show_supercell(std::move(*parts));
}

std::optional<Visualization::SupercellParts> Visualization::prepare_supercell(int nx, int ny, int nz,
                                                                              util::Progress& progress) const {
  const CompSettingResult* sr = current();
  // Repeats below 1, a missing renderer and a structure without a volume all give an empty result,
  // which create_supercell takes as nothing to show.
  if (!render || !sr || !sr->atoms || !sr->atoms->volume || nx < 1 || ny < 1 || nz < 1) return std::nullopt;
  const core::Atoms& source = *sr->atoms;
  const core::TriclinicVolume* cell = source.volume->parallelepiped();
  if (!cell) return std::nullopt;
  SupercellParts parts;
  parts.repeats = {nx, ny, nz};

  // Images in the order i, j, k (k innermost), every atom in order in each.
  const core::Mat3& lattice = cell->Minv;
  // The first factor is widened before multiplying, so the product of the repeats is not formed in
  // int.
  const auto images = static_cast<Eigen::Index>(nx) * ny * nz;
  core::Positions positions(images * source.number, 3);
  std::vector<std::string> elements;
  elements.reserve(static_cast<std::size_t>(positions.rows()));
  Eigen::Index row = 0;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        progress.check_stop();
        // The columns of the matrix are the lattice vectors, so image (1, 0, 2) is moved by the
        // first vector plus twice the third. With 10 atoms and 2 x 2 x 2 repeats, atom 3 of image
        // (1, 0, 1) lands in row 5 * 10 + 3 = 53.
        const core::Vec3 shift = lattice * core::Vec3(i, j, k);
        for (int a = 0; a < source.number; ++a) {
          positions.row(row++) = source.positions.row(a) + shift.transpose();
          elements.push_back(source.elements[static_cast<std::size_t>(a)]);
        }
      }
  progress.report(0.2);

  parts.atoms = drawing_copy(positions, elements);
  parts.molecule = vtkSmartPointer<vtkMolecule>::New();
  parts.vtk_atoms.reserve(static_cast<std::size_t>(positions.rows()));
  const int last_number = static_cast<int>(lut->GetNumberOfTableValues()) - 1;
  for (Eigen::Index a = 0; a < positions.rows(); ++a) {
    if (a % 65536 == 0) progress.check_stop();
    int z = atomic_number(elements[static_cast<std::size_t>(a)]);
    // Numbers past the end of the table share entry 0; with 119 entries, 118 is the last number
    // kept.
    if (z > last_number) z = 0;
    parts.vtk_atoms.push_back(
        parts.molecule->AppendAtom(static_cast<unsigned short>(z), positions(a, 0), positions(a, 1), positions(a, 2))
            .GetId());
  }
  progress.report(0.4);
  // Copied while the molecule has no bonds, since update_bonds later relies on `mol0` for bare
  // atoms.
  parts.mol0 = vtkSmartPointer<vtkMolecule>::New();
  parts.mol0->DeepCopyStructure(parts.molecule);
  progress.check_stop();
  parts.bonded = vtkSmartPointer<vtkMolecule>::New();
  parts.bonded->DeepCopyStructure(parts.mol0);
  progress.report(0.5);
  progress.check_stop();
  // The new drawing and its ids are passed explicitly because the members still describe the scene
  // now shown.
  append_drawing_bonds(parts.bonded, parts.atoms.get(), parts.vtk_atoms);
  progress.check_stop();
  progress.report(1.0);
  return parts;
}

void Visualization::show_supercell(SupercellParts parts) {
  const CompSettingResult* sr = current();
  // The structure is looked up again, as the parts may have been prepared earlier; without a
  // structure or lattice the parts are dropped and the scene stays as it was.
  if (!render || !sr || !sr->atoms || !sr->atoms->volume) return;
  const core::Atoms& source = *sr->atoms;
  const core::TriclinicVolume* cell = source.volume->parallelepiped();
  if (!cell) return;
  for (vtkActor* actor : {atom_actor.Get(), bond_actor.Get(), bounding_box_actor.Get()})
    if (actor) render->RemoveActor(actor);
  supercell_repeats = parts.repeats;
  const auto [nx, ny, nz] = parts.repeats;

  // Cell edges stretched from the cell's lower corner.
  add_cell_edges(source);
  if (bounding_box_actor) {
    render->RemoveActor(bounding_box_actor);
    const double b = cell->periodic_boundary[0];
    const core::Vec3 p = cell->Minv * core::Vec3(b, b, b);
    const core::Vec3 n(nx, ny, nz);
    auto stretch = [&](const core::Vec3& e) -> core::Vec3 { return p + (e - p).cwiseProduct(n); };
    std::vector<core::Segment> edges;
    for (const auto& [a, c] : source.volume->cell_edges()) edges.emplace_back(stretch(a), stretch(c));
    add_edge_actor(edges);
  }

  // These members change together: append_drawing_bonds compares the lengths of `atoms` and
  // `vtk_atoms`, and update_bonds copies `mol0`.
  atoms = std::move(parts.atoms);
  molecule = std::move(parts.molecule);
  vtk_atoms = std::move(parts.vtk_atoms);
  mol0 = std::move(parts.mol0);

  make_atom_actor(molecule);
  atom_mapper->SetAtomicRadiusScaleFactor(static_cast<float>(atomic_radius_scale_factor));
  atom_actor->GetProperty()->SetOpacity(atom_opacity);
  // Applied after the general radius and opacity so that the structure's own record wins over
  // them.
  apply_atom_record(atom_actor, atom_mapper);

  // The bonded molecule is not stored in a member; the mapper's reference keeps it alive once the
  // parts are gone.
  make_bond_actor(parts.bonded);
  const CompSettingResult* current_sr = current();
  if (current_sr && current_sr->config_vis && current_sr->config_vis->bonds &&
      current_sr->config_vis->bonds->color_mode) {
    const auto& c = current_sr->config_vis->bonds->color;
    set_bond_color_mode(true, c[0], c[1], c[2]);
  }
  render->AddActor(atom_actor);
  render->AddActor(bond_actor);
  render->ResetCamera();
}

// Swaps only the atom actor; `atoms`, `molecule`, `mol0` and `vtk_atoms` keep the full drawing, so
// a later call can choose from all atoms again. An empty list differs from an absent one: it draws
// no atoms.
void Visualization::view_atoms(const std::optional<IndexList>& indices, bool /*visible*/) {
  if (!render || !atoms || !atom_actor) return;
  render->RemoveActor(atom_actor);
  std::vector<int> chosen;
  if (indices) {
    for (int i : *indices)
      if (i >= 0 && i < atoms->number) chosen.push_back(i);
  } else {
    for (int i = 0; i < atoms->number; ++i) chosen.push_back(i);
  }
  core::Positions positions(static_cast<Eigen::Index>(chosen.size()), 3);
  std::vector<std::string> elements;
  for (std::size_t r = 0; r < chosen.size(); ++r) {
    positions.row(static_cast<Eigen::Index>(r)) = atoms->positions.row(chosen[r]);
    elements.push_back(atoms->elements[static_cast<std::size_t>(chosen[r])]);
  }
  auto subset = vtkSmartPointer<vtkMolecule>::New();
  const int last_number = static_cast<int>(lut->GetNumberOfTableValues()) - 1;
  for (std::size_t r = 0; r < chosen.size(); ++r) {
    int z = atomic_number(elements[r]);
    if (z > last_number) z = 0;
    subset->AppendAtom(static_cast<unsigned short>(z), positions(static_cast<Eigen::Index>(r), 0),
                       positions(static_cast<Eigen::Index>(r), 1), positions(static_cast<Eigen::Index>(r), 2));
  }
  if (!chosen.empty()) {
    const CompSettingResult* sr = current();
    if (sr && sr->config_vis && sr->config_vis->bonds) {
      const auto copy = drawing_copy(positions, elements);
      const core::BondList bonds = drawing_bonds(*copy, enabled_rules(*sr->config_vis->bonds));
      // Atoms were appended in the order of `chosen`, so row i of the copy is also atom id i in
      // the subset. Without a bond table the subset has no bonds.
      for (std::size_t i = 0; i < bonds.size(); ++i)
        for (int j : bonds[i]) subset->AppendBond(static_cast<vtkIdType>(i), j, 1);
    }
  }
  make_atom_actor(subset, /*with_bonds=*/true);
  apply_atom_record(atom_actor, atom_mapper);
  render->AddActor(atom_actor);
  if (bond_actor) {
    set_bond_radius_scale_factor(0.05);
    set_bond_opacity(0.3);
  }
}

}  // namespace vitrel::gui
