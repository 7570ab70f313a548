/*
 * Reads the PDF parameters from text fields, runs the calculation on a worker and puts the result
 * into the current structure. on_calculate validates the input and calls calculate, which either
 * handles one structure or hands over to calculate_over_frames. Both raise results_computed when a
 * new result is in place, and on_calculate compares that counter to decide whether to redraw.
 * Saving comes after the result is stored, so a failed save does not take the result away.
 */
#include "gui/tabs/pdf_tab.hpp"

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "gui/current_structure.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/window_services.hpp"
#include "gui/dialogs/frames_average.hpp"
#include "pipeline/frame_analyses.hpp"
#include "pipeline/pdf_parameter_fields.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::gui::tabs::pdf {

namespace msg = util::messages;


// Builds one row per entry of the parameter table, so labels, units and help texts come from the
// same place as the defaults. The table needs at least as many rows as the fields array has
// entries.
PDFTab::PDFTab(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window), calculate_button(new QPushButton("Calculate and Plot", this)) {
  auto* form = new QFormLayout;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& row = pipeline::pdf_parameter_fields[i];
    fields[i] = new QLineEdit(this);
    QString name(row.label);
    name.chop(1);  // the colon
    const QString unit = QString::fromUtf8(row.unit);
    // The tooltip takes the help text only up to its first comma, followed by the unit.
    fields[i]->setToolTip(QString("%1 (%2)").arg(QString::fromUtf8(row.help).section(',', 0, 0), unit));
    form->addRow(QString("%1 (%2):").arg(name, unit), fields[i]);
  }
  // The lookups return pointers out of the fields array, so they have to follow the loop that
  // fills it.
  dr_field = field("dr");
  dq_field = field("dq");
  qmin_field = field("qmin");
  qmax_field = field("qmax");
  rmax_field = new QLineEdit(this);
  rmax_field->setPlaceholderText("half box");
  rmax_field->setToolTip(
      "Pairs only up to this distance in Å (fast on large models); S(Q) then comes from a truncated g(r)");
  form->addRow("r max (Å):", rmax_field);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(calculate_button);
  layout->addStretch();
  // Stays off until update_calc_buttons receives a structure with atoms.
  calculate_button->setEnabled(false);
  connect(calculate_button, &QPushButton::clicked, this, [this] { on_calculate(); });
  refresh();
}

// Matches the key against the table row with the same position as the field; a key that is not in
// the table gives null.
QLineEdit* PDFTab::field(std::string_view key) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (key == pipeline::pdf_parameter_fields[i].key) return fields[i];
  return nullptr;
}

void PDFTab::refresh() {
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i]->setText(QString::fromStdString(pipeline::default_text(pipeline::pdf_parameter_fields[i])));
  rmax_field->clear();
}

void PDFTab::update_calc_buttons(const SettingsResultsPtr& sr) {
  settings_results = sr;
  calculate_button->setEnabled(sr && sr->atoms);
}

// Tells the user twice: in the log, which remains, and in a message box, which blocks until it is
// closed.
void PDFTab::report(const QString& text) {
  msg::log(text.toStdString(), msg::LEVEL_ERROR);
  QMessageBox::warning(this, "Pair distribution function", text);
}

// All fields are read into a local parameter set first. The first one that does not parse is
// reported and ends the call, before anything is calculated.
void PDFTab::on_calculate() {
  if (!settings_results || !settings_results->atoms) return;
  computation::PDFParameters parameters;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& row = pipeline::pdf_parameter_fields[i];
    const auto value = util::parse_double(fields[i]->text().toStdString());
    if (!value) {
      QString name(row.label);
      name.chop(1);  // the colon
      report(QString("%1 must be a number, not \"%2\".").arg(name, fields[i]->text()));
      return;
    }
    // The table row holds a pointer to the matching member of PDFParameters, so the loop needs no
    // case per parameter.
    parameters.*row.member = *value;
  }
  // Blank or only spaces counts as no limit given, and the rmax of the parameters keeps its
  // initial state.
  if (const QString text = rmax_field->text().trimmed(); !text.isEmpty()) {
    const auto value = util::parse_double(text.toStdString());
    if (!value) {
      report(QString("r max must be a number, not \"%1\".").arg(rmax_field->text()));
      return;
    }
    parameters.rmax = *value;
  }
  // A failed calculation leaves the shown result alone; one whose results
  // file could not be written is still shown, and the log says so.
  const int before = results_computed;
  try {
    calculate(parameters);
  } catch (const std::exception& e) {
    report(QString("The PDF calculation failed:\n%1").arg(QString::fromStdString(e.what())));
  }
  // calculate returns nothing, so the counter tells whether a result was replaced. From 3, a
  // cancelled run leaves 3 and the page is untouched, while a finished one gives 4 and the page is
  // redrawn. The check stands after the catch so that it covers every way out of the calculation.
  if (results_computed != before && main_window) main_window->update_pdf(settings_results);
}

void PDFTab::calculate(const computation::PDFParameters& parameters) {
  if (!settings_results || !settings_results->atoms) return;
  // The averaging option of the file tab takes over the whole calculation, including its own
  // progress and storing.
  if (main_window && main_window->file_tab() && main_window->file_tab()->average_over_frames()) {
    calculate_over_frames(parameters);
    return;
  }
  // On a worker with progress and Cancel; Cancel keeps the shown result.
  core::PdfGroup result;
  const core::Atoms& atoms = *settings_results->atoms;
  // The worker writes into a local result. Cancel or an exception therefore leaves the structure's
  // PDF as it was. The captured references stay valid because the call returns only when the work
  // has ended.
  if (!run_in_background(this, "Pair distribution function", [&](util::Progress& progress) {
        result = computation::calculate_pdf(atoms, parameters, progress);
      })) {
    msg::log("The PDF calculation was cancelled; the previous result is kept.", msg::LEVEL_INFO);
    return;
  }
  // The result must be in the structure before write_result, which saves from there and returns
  // early when no PDF is set.
  settings_results->pdf = std::move(result);
  ++results_computed;
  write_result();
  msg::log(fmt::format("PDF of {} calculated (dr {}, dq {}, Q {} to {}{}).", settings_results->display_name(),
                       util::repr_double(parameters.dr), util::repr_double(parameters.dq),
                       util::repr_double(parameters.qmin), util::repr_double(parameters.qmax),
                       settings_results->pdf->rmax
                           ? ", pairs up to r max " + util::repr_double(*settings_results->pdf->rmax) +
                                 ": S(Q) from a truncated g(r)"
                           : ""),
           msg::LEVEL_INFO);
}

// Runs the same calculation for the frames and combines the results with average_pdf. The
// parameters are captured by value. In the descriptive text an unset r max appears as 0.
void PDFTab::calculate_over_frames(const computation::PDFParameters& p) {
  if (average_over_frames_in_background<core::StoredPdf, core::StoredPdfFrames>(
          this, *settings_results, "Pair distribution function",
          fmt::format("pdf dr {} dq {} qmin {} qmax {} rmax {}", p.dr, p.dq, p.qmin, p.qmax, p.rmax.value_or(0)),
          [p](const core::Atoms& atoms, util::Progress& progress) { return computation::calculate_pdf(atoms, p, progress); },
          pipeline::average_pdf))
    ++results_computed;
}

// Does nothing unless there is a structure with a file path, a PDF and atoms. Exceptions from
// saving end here as a log line, so calculate goes on to report the finished calculation.
void PDFTab::write_result() const {
  if (!settings_results || !settings_results->filepath || !settings_results->pdf || !settings_results->atoms) return;
  // A file kept aside (another structure, damaged) is logged by the update
  // itself. Rewriting a large model's file takes seconds: on a worker too.
  const auto& session = *settings_results;
  try {
    run_in_background(window(), "Saving the results file", [&](util::Progress&) { session.save_pdf(); });
  } catch (const std::exception& e) {
    msg::log(fmt::format("The PDF is shown but could not be saved: {}", e.what()), msg::LEVEL_ERROR);
  }
}

PDFTabDock::PDFTabDock(QWidget* parent, WindowServices* main_window)
    : TabDock("PDF", parent, main_window), pdf_tab(new PDFTab(this, main_window)) {
  setWidget(pdf_tab);
  // Without a main window the tab still exists but follows no structure.
  if (!main_window) return;
  // The first callback only stores the structure, the second also sets the button state, and the
  // third puts the default texts back.
  subscribe(main_window->current(), this,
            {[this](const SettingsResultsPtr& sr) { pdf_tab->settings_results = sr; },
             [this](const SettingsResultsPtr& sr) { pdf_tab->update_calc_buttons(sr); }, [this] { refresh(); }});
}

void PDFTabDock::refresh() { pdf_tab->refresh(); }

}  // namespace vitrel::gui::tabs::pdf
