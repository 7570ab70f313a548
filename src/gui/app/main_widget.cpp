/*
 * Builds the main window and passes what its menus, toolbars, tabs and dialogs ask for on to the
 * docks, the pages, the scene builder and the controller. A new structure goes through
 * replace_settings_results, which gives the same shared pointer to scene and controller before
 * current_structure takes it and its subscribers follow. Other widgets reach a tab, the 3D view or
 * a calculation through the short forwarding methods here. Construction runs scene, pages, docks,
 * histories, menus, toolbars, since later steps use members set by earlier ones; the destructor
 * deletes docks and pages while the scene still exists.
 */
#include "gui/app/main_widget.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QUndoGroup>
#include <QUrl>

#include <filesystem>

#include <fmt/format.h>
#include <vtkActor.h>

#include "core/atoms.hpp"
#include "core/io/cfg_file.hpp"
#include "core/io/xyz_file.hpp"
#include "gui/app/central_widget.hpp"
#include "gui/app/control.hpp"
#include "gui/app/edit_histories.hpp"
#include "gui/app/recent_files.hpp"
#include "gui/app/status_bar.hpp"
#include "gui/app/window_memory.hpp"
#include "gui/app/title_fit.hpp"
#include "gui/current_structure.hpp"
#include "gui/dialogs/about_dialog.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/dialogs/comparison/diff_graph_dialog.hpp"
#include "gui/plots/pages/pdf_widget.hpp"
#include "gui/resources.hpp"
#include "gui/tabs/cavity_tab.hpp"
#include "gui/tabs/console_tab.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/log_tab.hpp"
#include "gui/tabs/pdf_tab.hpp"
#include "gui/tabs/ring_tab.hpp"
#include "gui/tabs/statistics_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/tabs/view_visibility_edits.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "util/logger.hpp"
#include "util/messages.hpp"
#include "util/version.hpp"

namespace vitrel::gui {

namespace msg = util::messages;

std::string version_text() { return vitrel::version; }
std::string window_title() { return fmt::format("VITREL (ver. {:})", version_text()); }

MainWidget::MainWidget(Control* control, QWidget* parent) : QMainWindow(parent), control(control) {
  // 1. controller link, empty current structure and list
  control->main_window = this;
  settings_results = std::make_shared<CompSettingResult>();
  current_structure = new CurrentStructure(this);
  // Nothing in this window has subscribed yet, so parts created later have to fetch or apply their
  // starting state themselves.
  current_structure->set(settings_results);
  // 2. the scene builder before any widget
  vis = std::make_unique<Visualization>(current_structure, settings_results);
  // The controller only borrows this pointer. `vis` stays the owner, and the destructor clears the
  // link again.
  control->visualization = vis.get();
  control->settings_results = settings_results;
  // 3. pages
  center = new CentralWidget(this, this);
  // 4. docks; the pages hear of a new structure after the tabs, which prepare
  // its drawing parameters
  create_docks();
  // create_menus takes the Undo and Redo actions from this object's group, so it has to exist
  // before the menus do.
  edit_histories = new EditHistories(*current_structure, this);
  center->gl_stack->follow(*current_structure);
  connect(current_structure, &CurrentStructure::stored, this,
          [this](const std::string& group) { append_result_file_tab(group); });
  // 5. message callbacks: percentages and step lines to the progress window
  // of the work now running; earlier log lines are replayed now
  set_output_callbacks(&show_progress_percent, &show_step_line, nullptr,
                       [this](const std::string& text) { show_error(text); },
                       [dock = log_dock](const std::string& text, int level) { dock->append_log(text, level); });
  // 6. dock layout: one tab group for the analysis docks, one for log and console
  setTabPosition(Qt::RightDockWidgetArea, QTabWidget::North);
  for (QDockWidget* dock : docks) addDockWidget(Qt::RightDockWidgetArea, dock, Qt::Vertical);
  // Log and console are left out of this list: they stay in the area as a separate group, which is
  // what lets resizeDocks give them their own height further down.
  for (QDockWidget* dock : std::initializer_list<QDockWidget*>{edit_dock, view_dock, statistics_dock, pdf_dock,
                                                                ring_dock, cavity_dock})
    tabifyDockWidget(file_dock, dock);
  tabifyDockWidget(log_dock, console_dock);
  // 7.
  setCentralWidget(center);
  file_dock->show();
  // Tabifying puts the dock added last on top, so the file dock has to be raised to be the one in
  // front.
  file_dock->raise();
  console_dock->hide();
  // 8.
  create_menus();
  create_toolbars();
  status_bar = new StructureStatusBar(*current_structure, this);
  setStatusBar(status_bar);
  // The empty structure was set long before the subscription that follows, so the starting state
  // is applied directly. Menus and toolbars must both exist by now, because the style actions come
  // from create_toolbars.
  enable_structure_actions(settings_results);
  subscribe(*current_structure, this,
            {[this](const SettingsResultsPtr& sr) { enable_structure_actions(sr); }, nullptr,
             [this] { enable_structure_actions(nullptr); }});
  setWindowTitle(QString::fromStdString(window_title()));
  setWindowIcon(resource_icon("vitrel.svg"));
  // Room for the 3D view beside the docks, within the screen.
  QSize size(1200, 800);
  // On a screen with 1024 x 768 available, the limit is 973 x 730, so the window opens at that
  // size and the log group asks for 730 / 3 = 243 pixels. Without a primary screen, 1200 x 800
  // stays.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableSize() * 0.95);
  resize(size);
  // Log and console below the analysis docks: a third of the window's height.
  resizeDocks({log_dock}, {size.height() / 3}, Qt::Vertical);
  // Every dialog of the application wide enough for its title.
  qApp->installEventFilter(new TitleFit(this));
  // The size, place, docks and background of the last run win; Exit saves them as closing does.
  restore_window_layout(*this);
  // Docks the restored layout hides before the window is shown send no
  // visibility signal: the View menu's ticks are set from them here.
  for (QAction* action : view_actions)
    if (const auto* dock = qobject_cast<QDockWidget*>(action->data().value<QObject*>()))
      action->setChecked(!dock->isHidden());
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { save_window_layout(*this); });
  // 9.
  msg::log(fmt::format("Welcome to VITREL (ver. {:})!", version_text()), msg::LEVEL_INFO);
}

// Takes the window apart by hand in a fixed order: message receivers, docks, pages, then the
// controller's links. The controller can outlive the window, as it does in main(), where it is
// declared first.
MainWidget::~MainWidget() {
  // The receivers point into this window.
  msg::set_output_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
  // Pages and docks use `vis` and this window's members up to their own
  // destructors; Qt would delete them only after the members are gone.
  for (QDockWidget*& dock : docks) {
    removeDockWidget(dock);
    delete dock;
    dock = nullptr;
  }
  // takeCentralWidget hands ownership to the caller, so the delete is needed here and Qt does not
  // delete the pages a second time.
  delete takeCentralWidget();
  center = nullptr;
  // The links are cleared only if they still lead here; if another window has taken over the
  // controller, its links stay.
  if (control->main_window == this) {
    control->main_window = nullptr;
    control->visualization = nullptr;
  }
}

void MainWidget::create_docks() {
  file_dock = new tabs::file::FileTabDock(this, this);
  view_dock = new tabs::view::ViewTabDock(this, this);
  // Created in the order they hear of the current structure: the edit tab
  // first prepares its drawing parameters.
  edit_dock = new tabs::edit::EditTabDock(this, this);
  statistics_dock = new tabs::statistics::StatisticsTabDock(this, this);
  pdf_dock = new tabs::pdf::PDFTabDock(this, this);
  ring_dock = new tabs::ring::RingTabDock(this, this);
  cavity_dock = new tabs::cavity::CavityTabDock(this, this);
  log_dock = new tabs::log::LogTabDock(this, this);
  console_dock = new tabs::console::ConsoleTabDock(this, this);
  // The analysis docks wait for a structure.
  for (QDockWidget* dock : std::initializer_list<QDockWidget*>{view_dock, edit_dock, statistics_dock, pdf_dock,
                                                                ring_dock, cavity_dock})
    dock->setEnabled(false);
  // The order matters in two places: names[] below is matched by position, and
  // disable_structure_docks addresses entries 1 to 6 by index. A dock inserted or moved here needs
  // both adapted.
  docks = {file_dock, view_dock, edit_dock, statistics_dock, pdf_dock, ring_dock, cavity_dock, log_dock, console_dock};
  tabs::view::record_visibility_edits(*view_dock->view_tab, *this);
  // The names the saved dock layout refers to.
  const char* names[] = {"file", "view", "edit", "statistics", "pdf", "ring", "cavity", "log", "console"};
  for (std::size_t i = 0; i < docks.size(); ++i) docks[i]->setObjectName(QString(names[i]) + "_dock");
}

// Creates the actions and keeps as members those that the toolbars share or that are enabled and
// disabled later.
void MainWidget::create_menus() {
  QMenu* file_menu = menuBar()->addMenu("&File");
  open_action = file_menu->addAction(resource_icon("open.svg"), "&Open");
  open_action->setShortcut(QKeySequence("Ctrl+O"));
  connect(open_action, &QAction::triggered, this, [this] { file_dock->file_tab->open_file_dialog(); });
  recent_menu = new RecentFilesMenu([this](const QString& path) { file_dock->file_tab->open_files({path}, true); },
                                    this);
  file_menu->addMenu(recent_menu);
  file_menu->addSeparator();
  save_action = file_menu->addAction(resource_icon("save.svg"), "&Save");
  save_action->setShortcut(QKeySequence("Ctrl+S"));
  // Starts disabled: enable_save turns it on, and enable_structure_actions turns it off again when
  // no structure is shown.
  save_action->setEnabled(false);
  // Qt menus do not show the tooltips of their actions unless this is switched on.
  file_menu->setToolTipsVisible(true);
  connect(save_action, &QAction::triggered, this, [this] { edit_dock->edit_tab->save(); });
  file_menu->addSeparator();
  export_menu = file_menu->addMenu("E&xport");
  for (const core::io::StructureWriter& writer : core::io::structure_writers()) {
    QAction* action = export_menu->addAction(QString::fromUtf8(writer.label.data(), static_cast<int>(writer.label.size())));
    // The lambda keeps a reference to the writer's table entry, not a copy, so the table has to
    // live as long as the menu. A writer added to the table gets its entry here without further
    // change.
    connect(action, &QAction::triggered, this, [this, &writer] { export_data(writer); });
    export_actions.push_back(action);
  }
  exit_action = file_menu->addAction(resource_icon("exitApp.svg"), "&Exit");
  exit_action->setShortcut(QKeySequence("Ctrl+Q"));
  connect(exit_action, &QAction::triggered, qApp, &QApplication::quit);

  QMenu* edit_menu = menuBar()->addMenu("&Edit");
  // Actions made by the group follow whichever stack is active: their text and enabled state
  // change as EditHistories switches stacks, and with no active stack they are disabled.
  undo_action = edit_histories->group->createUndoAction(this, "&Undo");
  undo_action->setShortcut(QKeySequence::Undo);
  undo_action->setIcon(resource_icon("undo.svg"));
  redo_action = edit_histories->group->createRedoAction(this, "&Redo");
  redo_action->setShortcut(QKeySequence::Redo);
  redo_action->setIcon(resource_icon("redo.svg"));
  edit_menu->addAction(undo_action);
  edit_menu->addAction(redo_action);
  edit_menu->addSeparator();
  edit_atoms_action = edit_menu->addAction("&Atoms...");
  edit_bonds_action = edit_menu->addAction("&Bonds...");
  edit_bonds_action->setShortcut(QKeySequence("Ctrl+B"));
  edit_polyhedron_action = edit_menu->addAction("&Polyhedron");
  edit_cell_action = edit_menu->addAction("&Cell");
  const std::pair<QAction*, int> edit_entries[] = {{edit_atoms_action, tabs::edit::ATOMS},
                                                   {edit_bonds_action, tabs::edit::BONDS},
                                                   {edit_polyhedron_action, tabs::edit::POLYS},
                                                   {edit_cell_action, tabs::edit::CELL}};
  // The init-capture copies the value because C++17 does not let a lambda capture a structured
  // binding by name. The dock lambdas below do the same.
  for (auto [action, type] : edit_entries)
    connect(action, &QAction::triggered, this, [this, type = type] { on_raise_edit(type); });
  edit_menu->setToolTipsVisible(true);

  // One entry per dock, named as its tab; the tick follows whether the dock
  // is shown (covered by another tab still counts as shown) however it was
  // closed or opened. Choosing a ticked dock that another tab covers brings it
  // to the front instead of closing it.
  QMenu* view_menu = menuBar()->addMenu("&View");
  const std::pair<QDockWidget*, const char*> toggles[] = {
      {file_dock, nullptr},   {edit_dock, "Ctrl+E"},   {statistics_dock, nullptr}, {view_dock, nullptr},
      {pdf_dock, nullptr},    {cavity_dock, nullptr},  {ring_dock, nullptr},       {log_dock, "Ctrl+L"},
      {console_dock, "Ctrl+P"}};
  for (const auto& [dock, shortcut] : toggles) {
    QAction* action = view_menu->addAction(dock->windowTitle());
    action->setCheckable(true);
    action->setChecked(!dock->isHidden());
    if (shortcut) action->setShortcut(QKeySequence(shortcut));
    connect(action, &QAction::triggered, dock, [action, dock = dock](bool checked) {
      // Docks behind another tab are kept out of sight, not hidden.
      const bool covered = !dock->isHidden() && dock->visibleRegion().isEmpty() && dock->window()->isVisible();
      // The action has already flipped its tick when triggered arrives. A covered dock was ticked,
      // so `checked` is false here; the tick is put back and `checked` becomes true, so the lines
      // below show and raise the dock. A ticked dock in front skips this branch and is hidden.
      if (!checked && covered) {
        action->setChecked(true);
        checked = true;
      }
      dock->setVisible(checked);
      if (checked) dock->raise();
    });
    // The signal's own value is not used: it also turns false when another tab covers the dock,
    // which would clear the tick, while isHidden stays false in that case.
    connect(dock, &QDockWidget::visibilityChanged, action,
            [action, dock = dock] { action->setChecked(!dock->isHidden()); });
    // Stored as a QObject pointer, which the constructor casts back to the dock when it sets the
    // ticks after restoring the layout. Both places must use the same type, or the value comes
    // back null.
    action->setData(QVariant::fromValue(static_cast<QObject*>(dock)));
    view_actions.push_back(action);
  }
  view_menu->addSeparator();
  fit_view_action = view_menu->addAction(resource_icon("fit_view.svg"), "&Fit view");
  fit_view_action->setShortcut(QKeySequence("Ctrl+0"));
  fit_view_action->setToolTip("Fit view: everything drawn in the 3D view (Ctrl+0)");
  connect(fit_view_action, &QAction::triggered, this, &MainWidget::on_fit_view);
  reset_view_action = view_menu->addAction("&Reset view");
  reset_view_action->setShortcut(QKeySequence("Ctrl+Shift+0"));
  reset_view_action->setToolTip("Reset view: the orientation the structure opened with, everything in view "
                                "(Ctrl+Shift+0)");
  connect(reset_view_action, &QAction::triggered, this, [this] {
    // When reset_view returns false, the page shown stays as it is and nothing is redrawn.
    // Otherwise the 3D page is brought up first so that the result can be seen.
    if (!vis->reset_view()) return;
    if (current_page() != PAGE_3D) show_graph(PAGE_3D);
    render_view();
  });

  QMenu* tools_menu = menuBar()->addMenu("&Tools");
  diff_graph_action = tools_menu->addAction(resource_icon("graph.svg"), "&Diff. graph");
  diff_graph_action->setShortcut(QKeySequence("Ctrl+D"));
  connect(diff_graph_action, &QAction::triggered, this, &MainWidget::show_diff_graph);
  tools_menu->setToolTipsVisible(true);

  QMenu* help_menu = menuBar()->addMenu("&Help");
  guide_action = help_menu->addAction("&User guide");
  guide_action->setShortcut(QKeySequence::HelpContents);
  connect(guide_action, &QAction::triggered, this, &MainWidget::show_guide);
  help_action = help_menu->addAction("VITREL (Vitreous Network Explorer) help");
  connect(help_action, &QAction::triggered, this, &MainWidget::show_about);
}

// Has to run after create_menus: open, save, undo, redo, fit view and the difference graph are the
// same action objects as in the menus, so enabling one there changes its button too.
void MainWidget::create_toolbars() {
  const QSize icon_size(24, 24);
  QToolBar* file_bar = addToolBar("File");
  file_bar->setIconSize(icon_size);
  // QMainWindow identifies toolbars by object name when it saves and restores its state, so each
  // bar needs a distinct name that stays the same between runs.
  file_bar->setObjectName("file_toolbar");
  file_bar->addAction(open_action);
  file_bar->addAction(save_action);
  QToolBar* edit_bar = addToolBar("Edit");
  edit_bar->setObjectName("edit_toolbar");
  edit_bar->setIconSize(icon_size);
  edit_bar->addAction(undo_action);
  edit_bar->addAction(redo_action);

  QToolBar* style_bar = addToolBar("Style");
  style_bar->setObjectName("style_toolbar");
  style_bar->setIconSize(icon_size);
  ball_stick_action = style_bar->addAction(resource_icon("ball_and_stick.png"), "Ball and Stick");
  liquorice_stick_action = style_bar->addAction(resource_icon("liquorice_stick.png"), "Liquorice Stick");
  vdw_action = style_bar->addAction(resource_icon("vdw.png"), "van der Waals");
  connect(ball_stick_action, &QAction::triggered, this, [this] { on_style(Visualization::BALL_STICK); });
  connect(liquorice_stick_action, &QAction::triggered, this, [this] { on_style(Visualization::LIQUORICE_STICK); });
  connect(vdw_action, &QAction::triggered, this, [this] { on_style(Visualization::VDW); });
  style_bar->addSeparator();
  style_bar->addAction(fit_view_action);

  QToolBar* background_bar = addToolBar("Background");
  background_bar->setObjectName("background_toolbar");
  background_bar->setIconSize(icon_size);
  background_action = new QAction(resource_icon("palette.svg"), "Change background color", this);
  auto* menu = new QMenu(this);
  blue_gradient_action = menu->addAction("Blue gradient");
  black_action = menu->addAction("Black");
  white_action = menu->addAction("White");
  connect(blue_gradient_action, &QAction::triggered, this, [this] { on_background(Visualization::GRAD); });
  connect(black_action, &QAction::triggered, this, [this] { on_background(Visualization::BLACK); });
  connect(white_action, &QAction::triggered, this, [this] { on_background(Visualization::WHITE); });
  auto* button = new QToolButton(this);
  button->setDefaultAction(background_action);
  button->setMenu(menu);
  button->setPopupMode(QToolButton::MenuButtonPopup);
  background_bar->addWidget(button);

  QToolBar* comparison_bar = addToolBar("Comparison");
  comparison_bar->setObjectName("comparison_toolbar");
  comparison_bar->setIconSize(icon_size);
  comparison_bar->addAction(diff_graph_action);
}

// Expects the caller to have put the new structure in `settings_results` already. The scene and
// the controller get it before current_structure, so a subscriber that reacts to the change and
// uses either one finds the new structure there.
void MainWidget::replace_settings_results() {
  vis->settings_results = settings_results;
  control->settings_results = settings_results;
  current_structure->set(settings_results);
}

// Opens the analysis docks for the current structure and then announces the update, so subscribers
// run with those docks already enabled. The edit dock is not among them; enable_edit_dock turns it
// on separately.
void MainWidget::update_status() {
  if (!settings_results) return;
  view_dock->setEnabled(true);
  view_dock->show();
  for (QDockWidget* dock : std::initializer_list<QDockWidget*>{pdf_dock, ring_dock, cavity_dock})
    dock->setEnabled(true);
  current_structure->announce_update();
}

// Goes straight to the three docks concerned and makes no announcement through current_structure
// itself. The results are handed over before the view tab is told to show the cavities.
void MainWidget::update_cavity() {
  statistics_dock->update_results(settings_results);
  cavity_dock->cavity_tab->update_results(settings_results);
  view_dock->view_tab->default_settings();
  view_dock->view_tab->show_cavity(true);
  view_dock->view_tab->update_cavity_buttons();
}

void MainWidget::update_rings() { view_dock->view_tab->update_rings(); }

// The page shows the structure passed in, which need not be `settings_results`; that is why
// on_combo asks the page for its own structure. A null structure or one without atoms leaves the
// page as it was.
void MainWidget::update_pdf(const SettingsResultsPtr& sr, bool show) {
  if (!sr || !sr->atoms) return;
  center->gl_stack->pdf_widget->update_results(sr);
  append_result_file_tab("pdf");
  if (show) show_graph(PAGE_PDF);
}

// Sets the page and the selector together so that they agree when the change comes from code.
// on_combo starts from the selector and therefore switches only the page.
void MainWidget::show_graph(int index) {
  center->gl_stack->activate(index);
  center->combo->setCurrentIndex(index);
}

void MainWidget::append_result_file_tab(const std::string& name) { file_dock->file_tab->append_item_in_selected(name); }

void MainWidget::refresh_all() { current_structure->clear(); }

void MainWidget::render_view() {
  if (VTKWidget* view = view_page()) view->update();
}

int MainWidget::current_page() const { return center->gl_stack->currentIndex(); }

// An index outside 0 to page_count - 1, such as -1 for no page, is ignored.
void MainWidget::update_page(int index, CompSettingResult& sr) {
  if (index >= 0 && index < static_cast<int>(page_count)) center->gl_stack->page_widgets[index]->update_status(sr);
}

void MainWidget::enable_page_selector(bool enabled) { center->combo->setEnabled(enabled); }

// Null when there is no central widget, so callers have to test the result, as render_view does.
VTKWidget* MainWidget::view_page() const { return center && center->gl_stack ? center->gl_stack->vtk_widget : nullptr; }

void MainWidget::record_edit(QUndoCommand* command) { edit_histories->record(command); }

// Save is only ever switched off here, since a structure being shown does not mean there is
// something to save. The difference graph depends on the list of loaded structures instead: with
// two loaded and none shown, it stays available while export, edit and style entries are disabled.
void MainWidget::enable_structure_actions(const SettingsResultsPtr& sr) {
  // A structure object can exist without atoms, so the pointer alone does not tell whether
  // something is shown.
  const bool shown = sr && sr->atoms;
  export_menu->setEnabled(shown);
  for (QAction* action : export_actions) action->setEnabled(shown);
  for (QAction* action : {edit_atoms_action, edit_bonds_action, edit_polyhedron_action, edit_cell_action,
                          ball_stick_action, liquorice_stick_action, vdw_action})
    action->setEnabled(shown);
  if (!shown) save_action->setEnabled(false);
  diff_graph_action->setEnabled(!list_settings_results.empty());
}

void MainWidget::disable_structure_docks() {
  // Entries 1 to 6 of `docks` are view, edit, statistics, pdf, ring and cavity. File (0), log (7)
  // and console (8) stay usable without a structure.
  for (int i = 1; i <= 6; ++i) docks[i]->setEnabled(false);
}

void MainWidget::enable_edit_dock() { edit_dock->setEnabled(true); }

void MainWidget::enable_save() { save_action->setEnabled(true); }

// This getter and the three after it test the dock first, because the docks are created one after
// another and a caller may ask before the dock it wants exists. Callers must be ready for null.
tabs::view::ViewTab* MainWidget::view_tab() const { return view_dock ? view_dock->view_tab : nullptr; }

tabs::edit::EditTab* MainWidget::edit_tab() const { return edit_dock ? edit_dock->edit_tab : nullptr; }

tabs::file::FileTab* MainWidget::file_tab() const { return file_dock ? file_dock->file_tab : nullptr; }

tabs::cavity::CavityTab* MainWidget::cavity_tab() const { return cavity_dock ? cavity_dock->cavity_tab : nullptr; }

pipeline::Calculation* MainWidget::calculation() const { return control ? &control->calculation : nullptr; }

bool MainWidget::calculate(const pipeline::CalculationSettings& settings, const Runner& run) {
  return control->calculate_through(settings, run);
}

// Returns a reference into the controller, whose map is rewritten by a later calculation that
// names datasets; copy whatever has to last longer.
const std::map<std::string, WindowServices::FrameResults>& MainWidget::calculated() const {
  return control->calculated;
}

// Can be called from a worker thread: the queued call opens the box in the window's thread, and
// the caller goes on without waiting for the user. The text is copied into the lambda because the
// caller's string may be gone by then.
void MainWidget::show_error(const std::string& text) {
  const QString message = QString::fromStdString(text);
  QMetaObject::invokeMethod(
      this, [this, message] { QMessageBox::warning(this, "Error", message, QMessageBox::Ok); },
      Qt::QueuedConnection);
}

void MainWidget::set_output_callbacks(std::function<void(int)> progress,
                                      std::function<void(const std::vector<std::string>&)> print,
                                      std::function<void()> finish, std::function<void(const std::string&)> error,
                                      std::function<void(const std::string&, int)> log) {
  msg::set_output_callbacks(std::move(progress), std::move(print), std::move(finish), std::move(error),
                            std::move(log));
}

// Writes one log line and does nothing else; main() connects it to the application's aboutToQuit.
void MainWidget::shutdown_kernel() { util::get_logger("gui.main_widget").info("Shutting down kernel..."); }

// Needs a current structure with atoms, which export_data checks beforehand. Exceptions from the
// writer pass through to the caller, and a structure without a file path is written with an empty
// source name.
void MainWidget::write_structure(const core::io::StructureWriter& writer, const std::string& path) const {
  const auto& sr = *settings_results;
  writer.write(*sr.atoms, path, sr.filepath.value_or(""));
}

void MainWidget::export_data(const core::io::StructureWriter& writer) {
  if (!settings_results || !settings_results->atoms) return;
  // The dialog starts beside the source file: /data/run/a.xyz gives /data/run. Without a file path
  // the directory is empty, and the dialog chooses where to start.
  const QString directory = QString::fromStdString(
      std::filesystem::path(settings_results->filepath.value_or("")).parent_path().string());
  QStringList patterns;
  for (const auto extension : writer.extensions)
    patterns << "*" + QString::fromUtf8(extension.data(), static_cast<int>(extension.size()));
  const QString label = QString::fromUtf8(writer.label.data(), static_cast<int>(writer.label.size()));
  // Only the part of the label before " (" is kept, and the writer's own patterns follow it: a
  // label "Name (detail)" with the patterns *.a and *.b gives "Name (*.a *.b);;All Files (*.*)".
  const QString path = QFileDialog::getSaveFileName(this, "Save " + label, directory,
                                                    label.section(" (", 0, 0) + " (" + patterns.join(' ') +
                                                        ");;All Files (*.*)");
  // An empty path means that the user cancelled the dialog.
  if (path.isEmpty()) return;
  try {
    write_structure(writer, path.toStdString());
  } catch (const std::exception& e) {
    // Failures end here as a message, because an exception must not leave a slot and run into Qt's
    // event loop.
    QMessageBox::warning(this, "Cannot export structure",
                             QString("Could not write %1:\n%2").arg(path, QString::fromStdString(e.what())));
  }
}

void MainWidget::on_style(int view_type) {
  if (!settings_results || !settings_results->atoms) return;
  edit_dock->edit_tab->set_display_style(view_type);
}

void MainWidget::on_fit_view() {
  if (!vis->fit_view()) return;
  if (current_page() != PAGE_3D) show_graph(PAGE_3D);
  render_view();
}

// Cell edges get the colour that contrasts with the background: black (0, 0, 0) on white, and
// white (1, 1, 1) on both black and the blue gradient.
void MainWidget::on_background(int back_color_type) {
  center->gl_stack->vtk_widget->set_background(back_color_type);
  // Kept for cell edges drawn later too (a background restored at start-up).
  if (back_color_type == Visualization::WHITE)
    vis->set_bounding_box_color(0, 0, 0);
  else
    vis->set_bounding_box_color(1, 1, 1);
  // The edge colour shows only where a cell box is drawn, so without one no redraw is requested
  // here.
  if (vis->bounding_box_actor) render_view();
}

// Switches to the chosen page and, if its result has not been computed yet, brings forward the
// dock that belongs to it. The ring and cavity tests read `settings_results` directly, so it must
// not be null; the constructor starts it with an empty structure.
void MainWidget::on_combo(int index) {
  center->gl_stack->activate(index);
  // The PDF page may hold another structure than the current one, or none, hence the null test in
  // the next line.
  auto* sr = center->gl_stack->pdf_widget->settings_results.get();
  if (index == PAGE_PDF && !(sr && sr->pdf)) pdf_dock->raise();
  if (index == PAGE_RING_HISTOGRAM && !settings_results->ring.any()) ring_dock->raise();
  if (index == PAGE_CAVITY_HISTOGRAM && !settings_results->cavity.domains) cavity_dock->raise();
}

// The dock is shown before it is raised, since raising a hidden dock does not make it appear. The
// edit tab then receives one of the section constants that create_menus pairs with its actions.
void MainWidget::on_raise_edit(int edit_type) {
  edit_dock->show();
  edit_dock->raise();
  edit_dock->edit_tab->on_raise(edit_type);
#ifdef Q_OS_WIN
  log_dock->show();
#endif
}

void MainWidget::show_about() {
  auto* about = new dialogs::AboutDialog(this, "Vitreous Network Explorer tools.",
                                         {{"VITREL maintainers", "maintainers@vitrel.example.org"},
                                          {"VITREL contributors", "contributors@vitrel.example.org"}});
  // show() returns at once, so the dialog has to live on the heap and delete itself when closed.
  // show_diff_graph can use a local object because exec() returns only after its dialog is closed.
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->show();
}

void MainWidget::show_guide() {
  // An empty path means that no guide page was found; the user is then told where an installed
  // package keeps it.
  const QString page = guide_path();
  if (page.isEmpty()) {
    QMessageBox::information(this, "VITREL", "The user guide is not installed (it is part of the installed package: "
                                             "share/doc/vitrel/html beside the program's bin folder).");
    return;
  }
  // fromLocalFile builds a proper file URL from a path, including one with spaces or a Windows
  // drive letter, which parsing it as a plain URL could misread.
  QDesktopServices::openUrl(QUrl::fromLocalFile(page));
}

void MainWidget::show_diff_graph() {
  dialogs::DiffGraphDialog dialog(control, list_settings_results, this);
  dialog.exec();
}

// The layout is saved before the base class handles the event, while the window and its docks are
// still in place. The constructor also saves it on aboutToQuit, which covers quitting without a
// close event.
void MainWidget::closeEvent(QCloseEvent* event) {
  save_window_layout(*this);
  QMainWindow::closeEvent(event);
  center->close();
}

}  // namespace vitrel::gui
