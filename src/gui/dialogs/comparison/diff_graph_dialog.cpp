/*
 * Builds the comparison window: a list of tickable structures, a selector for the kind of graph
 * and a stack with one graph page per kind. The selector's index is passed straight to the stack,
 * so both must keep the same order. Nothing is plotted from here; each page gets a callback and
 * asks for the ticked structures when its own plot button is pressed. The list rows and the
 * structures vector share their index, which is how a tick finds its structure.
 */
#include "gui/dialogs/comparison/diff_graph_dialog.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <utility>

#include "gui/dialogs/comparison/diff_bond_angle_widget.hpp"
#include "gui/dialogs/comparison/diff_cavity_widget.hpp"
#include "gui/dialogs/comparison/diff_coord_num_widget.hpp"
#include "gui/dialogs/comparison/diff_network_widget.hpp"
#include "gui/dialogs/comparison/diff_pdf_widget.hpp"
#include "gui/dialogs/comparison/diff_pore_size_widget.hpp"
#include "gui/dialogs/comparison/diff_ring_widget.hpp"
#include "gui/dialogs/comparison/diff_tetra_widget.hpp"
#include "gui/dialogs/comparison/diff_voronoi_widget.hpp"
#include "gui/resources.hpp"

namespace vitrel::gui::dialogs {

DiffGLStack::DiffGLStack(QWidget* parent)
    : QStackedWidget(parent), coord_num_widget(new diff::CoordNumWidget(this)),
      bond_angle_widget(new diff::BondAngleWidget(this)), pdf_widget(new diff::PDFWidget(this)),
      tetrahedral_widget(new diff::TetrahedralOrderHistWidget(this)), ring_widget(new diff::RingHistogramWidget(this)),
      cavity_widget(new diff::CavityHistogramWidget(this)), network_widget(new diff::NetworkWidget(this)),
      voronoi_widget(new diff::VoronoiWidget(this)), pore_size_widget(new diff::PoreSizeWidget(this)) {
  // The order of this list fixes the page indices, and they have to follow the entries of the
  // dialog's kind selector: index 2 is the pair distribution page in both. A new kind goes to the
  // same place in both lists.
  for (QWidget* w : std::initializer_list<QWidget*>{coord_num_widget, bond_angle_widget, pdf_widget,
                                                     tetrahedral_widget, ring_widget, cavity_widget, network_widget,
                                                     voronoi_widget, pore_size_widget})
    addWidget(w);
}

// The unchecked cast holds because the constructor adds graph widgets only; a page of another type
// would break it.
diff::DiffGraphWidget* DiffGLStack::graph(int index) const { return static_cast<diff::DiffGraphWidget*>(widget(index)); }

DiffGraphDialog::DiffGraphDialog(Control* control, std::vector<SettingsResultsPtr> loaded, QWidget* parent)
    : QDialog(parent), control(control), structures(std::move(loaded)), structure_list(new QListWidget(this)),
      kind_combo(new QComboBox(this)), stack(new DiffGLStack(this)) {
  setWindowTitle("Diff Graph");
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);

  structure_list->setMinimumWidth(200);
  structure_list->setMaximumWidth(250);
  for (const auto& sr : structures) {
    auto* item = new QListWidgetItem(QString::fromStdString(sr->display_name()), structure_list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  kind_combo->addItems(
      {"Coordination number", "Bond angle", "Pair distribution functions", "Tetrahedral order", "Ring", "Cavity",
                       "Q^n speciation", "Voronoi volume", "Pore size"});

  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel("Structure Names", this));
  left->addWidget(structure_list);
  auto* kind_row = new QHBoxLayout;
  kind_row->addWidget(new QLabel("Structural order function: ", this));
  kind_row->addWidget(kind_combo);
  kind_row->addStretch();
  auto* right = new QVBoxLayout;
  right->addLayout(kind_row);
  right->addWidget(stack, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right, 1);
  resize(1100, 750);

  // The callback refreshes the selection before handing it out and returns a copy, so ticks
  // changed later do not alter what a page has already plotted.
  for (int i = 0; i < stack->count(); ++i)
    stack->graph(i)->selection = [this] {
      update_selection();
      return selected;
    };
  connect(kind_combo, &QComboBox::currentIndexChanged, stack, &QStackedWidget::setCurrentIndex);
  connect(structure_list, &QListWidget::itemChanged, this, [this] { update_selection(); });
  // The rows were filled before the signal was connected, so this call sets the first icons and
  // the first selection.
  update_selection();
}

void DiffGraphDialog::update_selection() {
  const QIcon ticked = resource_icon("button_green.svg"), unticked = resource_icon("button_red.svg");
  selected.clear();
  const QSignalBlocker block(structure_list);  // icon changes emit itemChanged too
  // Row i stands for structures[i], so the list must not be sorted or have rows moved or removed
  // on its own.
  for (int i = 0; i < structure_list->count() && i < static_cast<int>(structures.size()); ++i) {
    QListWidgetItem* item = structure_list->item(i);
    const bool on = item->checkState() == Qt::Checked;
    item->setIcon(on ? ticked : unticked);
    if (on) selected.push_back(structures[static_cast<std::size_t>(i)]);
  }
}

}  // namespace vitrel::gui::dialogs
