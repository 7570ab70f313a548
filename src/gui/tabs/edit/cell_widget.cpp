/*
 * Shows the lattice, symmetry and atom sites of the current structure and repeats its cell in the
 * 3D view. A new structure first resets the labels to placeholders, then fills in what its cell
 * provides. The supercell affects the drawing alone: the numbers in the boxes are drawn first and
 * become an undo step only if the scene has taken them over. The repeats held by the scene are the
 * reference for both the undo step and the return after a cancel.
 */
#include "gui/tabs/edit/cell_widget.hpp"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <numbers>

#include <vtkMolecule.h>

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "core/cell.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/edit_history.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::edit {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

}  // namespace

CellWidget::CellWidget(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window), pages(new QTabWidget(this)), crystal_system_label(new QLabel(this)),
      space_group_label(new QLabel(this)), hall_label(new QLabel(this)), hm_label(new QLabel(this)),
      sites_table(new QTableWidget(0, 4, this)), apply_button(new QPushButton("Apply", this)) {
  // "Unit"
  auto* unit = new QWidget(pages);
  auto* lattice = new QGroupBox("Lattice parameters (Å, degrees)", unit);
  auto* lattice_grid = new QGridLayout(lattice);
  const char* names[6] = {"a :", "b :", "c :", "alpha :", "beta :", "gamma :"};
  // The six values fill two blocks of three rows. Index 4, beta, goes to row 1 with its name in
  // column 2 and its value in column 3.
  for (int i = 0; i < 6; ++i) {
    parameter_labels[i] = new QLabel("0.0", lattice);
    lattice_grid->addWidget(new QLabel(names[i], lattice), i % 3, (i / 3) * 2);
    lattice_grid->addWidget(parameter_labels[i], i % 3, (i / 3) * 2 + 1);
  }
  auto* vectors = new QGroupBox("Bravais lattice vectors (in units of a)", unit);
  auto* vector_grid = new QGridLayout(vectors);
  const char* rows[3] = {"A :", "B :", "C :"};
  for (int r = 0; r < 3; ++r) {
    vector_grid->addWidget(new QLabel(rows[r], vectors), r, 0);
    for (int c = 0; c < 3; ++c) {
      vector_labels[r][c] = new QLabel("0.0", vectors);
      vector_grid->addWidget(vector_labels[r][c], r, c + 1);
    }
  }
  auto* symmetry = new QGroupBox("Symmetry information", unit);
  auto* symmetry_form = new QFormLayout(symmetry);
  symmetry_form->addRow("Crystal system :", crystal_system_label);
  symmetry_form->addRow("Space group number :", space_group_label);
  symmetry_form->addRow("Hall symbol :", hall_label);
  symmetry_form->addRow("Hermann-Mauguin symbol :", hm_label);
  auto* unit_layout = new QVBoxLayout(unit);
  unit_layout->addWidget(lattice);
  unit_layout->addWidget(vectors);
  unit_layout->addWidget(symmetry);
  unit_layout->addStretch();
  pages->addTab(unit, "Unit");

  // "Atom"
  auto* atom = new QWidget(pages);
  auto* sites = new QGroupBox("Representative sites", atom);
  auto* sites_layout = new QVBoxLayout(sites);
  sites_table->setHorizontalHeaderLabels({"Elem.", "x/a", "y/b", "z/c"});
  sites_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  sites_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sites_layout->addWidget(sites_table);
  auto* atom_layout = new QVBoxLayout(atom);
  atom_layout->addWidget(sites);
  pages->addTab(atom, "Atom");

  // "Operation"
  auto* operation = new QWidget(pages);
  auto* supercell = new QGroupBox("Super cell (only for visualization)", operation);
  auto* supercell_row = new QHBoxLayout(supercell);
  const char* axes[3] = {"x", "y", "z"};
  for (int i = 0; i < 3; ++i) {
    repeat_boxes[i] = new QSpinBox(supercell);
    // At least one copy, so the cell itself is always drawn.
    repeat_boxes[i]->setRange(1, 100);
    repeat_boxes[i]->setToolTip(QString("Copies of the cell drawn along %1 (1 ... 100); the analyses keep the one cell")
                                    .arg(axes[i]));
    supercell_row->addWidget(new QLabel(axes[i], supercell));
    supercell_row->addWidget(repeat_boxes[i]);
  }
  apply_button->setAutoDefault(false);
  supercell_row->addWidget(apply_button);
  auto* operation_layout = new QVBoxLayout(operation);
  operation_layout->addWidget(supercell);
  operation_layout->addStretch();
  pages->addTab(operation, "Operation");

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
  connect(apply_button, &QPushButton::clicked, this, [this] { apply_supercell(); });
  // Replaces the initial texts with the same placeholders a structure without a cell shows.
  refresh();
}

void CellWidget::refresh() {
  for (QLabel* label : parameter_labels) label->setText("0.0");
  for (auto& row : vector_labels)
    for (QLabel* label : row) label->setText("0.0");
  for (QLabel* label : {crystal_system_label, space_group_label, hall_label, hm_label}) label->setText("No data");
  sites_table->setRowCount(0);
}

void CellWidget::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  refresh();
  // Atoms without a cell stop here and leave the placeholders from refresh() in place.
  if (!sr || !sr->atoms || !sr->atoms->volume) return;
  const core::Atoms& atoms = *sr->atoms;
  const core::CellInfo& cell = *atoms.volume;
  // The Hall symbol decides whether symmetry is shown at all; the number and the Hermann-Mauguin
  // symbol may each still be absent and then read "No data".
  if (cell.Hall_symbol) {
    std::string system = cell.crystal_system.value_or("");
    // Makes "cubic" into "Cubic". The cast is needed because toupper is undefined for negative
    // char values.
    if (!system.empty()) system[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(system[0])));
    crystal_system_label->setText(text(system));
    space_group_label->setText(cell.space_group_number ? QString::number(*cell.space_group_number) : "No data");
    hall_label->setText(text(*cell.Hall_symbol));
    hm_label->setText(text(cell.Hermann_Mauguin_symbol.value_or("No data")));
  }
  // A hexagonal cell shows only a, c and gamma, with a dash for the rest. The vectors keep their
  // placeholders and the sites table stays empty, since only the branch below fills them.
  if (const auto* hex = cell.hexagonal()) {
    parameter_labels[0]->setText(text(fmt::format("{:.5f}", hex->a)));
    parameter_labels[1]->setText("-");
    parameter_labels[2]->setText(text(fmt::format("{:.5f}", hex->c)));
    parameter_labels[3]->setText("-");
    parameter_labels[4]->setText("-");
    parameter_labels[5]->setText(text(fmt::format("{:.2f}", degrees(hex->gamma))));
  } else if (const auto* p = cell.parallelepiped()) {
    // The angles are stored in radians and shown in degrees; lengths get five decimals and angles
    // two.
    const double values[6] = {p->a, p->b, p->c, degrees(p->alpha), degrees(p->beta), degrees(p->gamma)};
    for (int i = 0; i < 6; ++i) parameter_labels[i]->setText(text(i < 3 ? fmt::format("{:.5f}", values[i]) : fmt::format("{:.2f}", values[i])));
    // Row A holds the first lattice vector (first column), divided by a.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) vector_labels[r][c]->setText(text(fmt::format("{:.4f}", p->Minv(c, r) / p->a)));
    for (int i = 0; i < atoms.number; ++i) {
      // M turns a Cartesian position into fractions of the three lattice vectors. Positions are
      // stored as rows, hence the transpose to a column.
      const core::Vec3 fractional = p->M * core::Vec3(atoms.positions.row(i).transpose());
      sites_table->insertRow(i);
      sites_table->setItem(i, 0, new QTableWidgetItem(text(atoms.elements[static_cast<std::size_t>(i)])));
      for (int c = 0; c < 3; ++c) sites_table->setItem(i, c + 1, new QTableWidgetItem(text(fmt::format("{:.6f}", fractional(c)))));
    }
  }
}

void CellWidget::apply_supercell() {
  if (!main_window) return;
  // Read before drawing, because draw_supercell() changes the scene's repeats.
  const std::array<int, 3> before = main_window->scene()->supercell_repeats;
  const std::array<int, 3> after{repeat_boxes[0]->value(), repeat_boxes[1]->value(), repeat_boxes[2]->value()};
  draw_supercell(after);
  // After a cancel the scene still has its old repeats, so comparing it with the request keeps a
  // supercell that was never drawn out of the edit history.
  if (after == before || main_window->scene()->supercell_repeats != after) return;  // nothing changed
  std::weak_ptr<CompSettingResult> structure = settings_results;
  // Undo and redo draw again only while the same structure is on the page; the weak pointer keeps
  // the history from holding a closed one in memory.
  auto apply = [this, structure](const std::array<int, 3>& repeats) {
    if (auto sr = structure.lock(); sr && sr == settings_results) draw_supercell(repeats);
  };
  main_window->record_edit(
      state_edit(QString("Supercell %1 x %2 x %3").arg(after[0]).arg(after[1]).arg(after[2]), before, after, apply)
          .release());
}

void CellWidget::draw_supercell(const std::array<int, 3>& repeats) {
  // Set first so that undo and redo, which do not come from the boxes, show their numbers there
  // too.
  for (std::size_t i = 0; i < repeats.size(); ++i) repeat_boxes[i]->setValue(repeats[i]);
  // One image is the structure's own drawing, bonds across the cell edges included.
  if (repeats == std::array<int, 3>{1, 1, 1}) {
    if (VTKWidget* view = main_window->view_page()) view->create_scene();
  } else {
    // Millions of atoms and their bonds take seconds: built on a worker, put
    // into the scene only when done, so Cancel leaves the view as it was.
    Visualization* scene = main_window->scene();
    std::optional<Visualization::SupercellParts> parts;
    // The worker only prepares the parts. Putting them into the scene is left to the lines after
    // it, back on the GUI thread.
    const bool done = run_in_background(this, "Supercell", [&](util::Progress& progress) {
      parts = scene->prepare_supercell(repeats[0], repeats[1], repeats[2], progress);
    });
    if (!done) {
      // The boxes return to what is still drawn: with 2 x 2 x 2 in the view and a cancelled 5 x 5
      // x 5 they show 2 again.
      for (std::size_t i = 0; i < repeats.size(); ++i) repeat_boxes[i]->setValue(scene->supercell_repeats[i]);
      return;
    }
    // The parts can be large, so they are moved into the scene and not copied.
    if (parts) scene->show_supercell(std::move(*parts));
  }
  main_window->render_view();
}

}  // namespace vitrel::gui::tabs::edit
