// Long steps on a large model (a 4x4x4 supercell of the a-SiO2 sample, 529 152
// atoms) in the real main window: while each runs, the event loop keeps
// ticking, the progress window shows and a click on a dock tab takes effect;
// Cancel and failures leave the list, the structure and the results file as
// they were.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "gui/app/central_widget.hpp"
#include "gui/dialogs/progress_dialog.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/pdf_tab.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;

namespace {

const std::string sample_name = "a-SiO2_8268_mbuild.xyz";

// The sample (plain xyz, cubic cell "CUB 50.000000") repeated n times along
// each edge.
void write_supercell(const std::string& source, const std::string& target, int n) {
  std::ifstream in(source);
  std::string count, cell;
  std::getline(in, count);
  std::getline(in, cell);
  std::istringstream cell_words(cell);
  std::string kind;
  double edge = 0;
  cell_words >> kind >> edge;
  struct Site {
    std::string element;
    double x, y, z;
  };
  std::vector<Site> sites;
  for (Site s; in >> s.element >> s.x >> s.y >> s.z;) sites.push_back(s);
  std::ofstream out(target);
  out << sites.size() * n * n * n << "\nCUB " << edge * n << "\n";
  char line[96];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (const Site& s : sites) {
          std::snprintf(line, sizeof line, "%s %.6f %.6f %.6f\n", s.element.c_str(), s.x + i * edge, s.y + j * edge,
                        s.z + k * edge);
          out << line;
        }
}

// The progress window of the step now running (shown or not yet).
dialogs::ProgressDialog* running_progress(QWidget& window) {
  const auto dialogs = window.findChildren<dialogs::ProgressDialog*>();
  return dialogs.isEmpty() ? nullptr : dialogs.back();
}

// Ticks every 20 ms. While a step runs (its progress window exists, shown
// or not yet), it counts the ticks, the longest gap between
// two of them and whether the progress window showed, and runs `act` once when
// the step has run for `act_after_ms`.
class Watch {
 public:
  Watch(MainWidget& window, std::function<void(dialogs::ProgressDialog*)> act = {}, int act_after_ms = 100)
      : window_(window), act_(std::move(act)), act_after_ms_(act_after_ms) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  int ticks_while_running = 0;
  qint64 longest_gap_ms = 0;
  bool acted = false;
  bool shown = false;
  qsizetype most_windows = 0;  // progress windows at once (a second: a step started meanwhile)

 private:
  void tick() {
    dialogs::ProgressDialog* dialog = running_progress(window_);
    most_windows = std::max(most_windows, window_.findChildren<dialogs::ProgressDialog*>().size());
    if (!dialog) {
      running_.invalidate();
      return;
    }
    shown = shown || dialog->isVisible();
    if (!running_.isValid()) {
      running_.start();
      last_.start();
      return;
    }
    ++ticks_while_running;
    longest_gap_ms = std::max(longest_gap_ms, last_.restart());
    if (act_ && !acted && running_.elapsed() >= act_after_ms_) {
      acted = true;
      act_(dialog);
    }
  }

  MainWidget& window_;
  std::function<void(dialogs::ProgressDialog*)> act_;
  int act_after_ms_;
  QTimer timer_;
  QElapsedTimer running_, last_;
};

// The button as the user presses it; before the window shows (the first half
// second) the press is the same request.
void press_cancel(dialogs::ProgressDialog* dialog) {
  if (dialog->isVisible())
    QTest::mouseClick(dialog->cancel_button, Qt::LeftButton);
  else
    dialog->cancel_button->click();
}

// The tab bar of the main window's dock group that holds the "PDF" tab.
QTabBar* dock_tabs(QWidget& window, int& pdf_index) {
  for (auto* bar : window.findChildren<QTabBar*>())
    for (int i = 0; i < bar->count(); ++i)
      if (bar->tabText(i) == "PDF") {
        pdf_index = i;
        return bar;
      }
  return nullptr;
}

}  // namespace

class LongStepsTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;
  QTemporaryDir models_;
  std::string big_;

  MainWidget& w() { return fixture_.window(); }
  tabs::pdf::PDFTab& pdf() { return *w().pdf_dock->pdf_tab; }
  // A fresh copy of the large model in its own folder (no results file yet).
  std::string big_copy(const std::string& folder) {
    return copy_into(big_, fixture_.dir(folder), "big.xyz");
  }

 private slots:
  void initTestCase() {
    big_ = models_.filePath("big.xyz").toStdString();
    write_supercell(sample_data(sample_name), big_, 4);
  }
  void init() { QVERIFY(fixture_.open()); }
  void cleanup() { fixture_.close(); }

  void opening_runs_behind_the_progress_window_and_dock_tabs_still_switch() {
    const std::string path = big_copy("open");
    int pdf_index = -1;
    QTabBar* tabs = dock_tabs(w(), pdf_index);
    QVERIFY(tabs);
    QVERIFY(tabs->currentIndex() != pdf_index);
    int index_after_click = -1;
    Watch watch(w(), [&](dialogs::ProgressDialog*) {
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(pdf_index).center());
      index_after_click = tabs->currentIndex();
    });
    fixture_.file_list().add_file(path);
    QVERIFY(watch.acted);
    QCOMPARE(index_after_click, pdf_index);
    QVERIFY(watch.ticks_while_running >= 5);
    QVERIFY2(watch.longest_gap_ms < 500, qPrintable(QString("longest gap %1 ms").arg(watch.longest_gap_ms)));
    // The work ended as without the window: the structure listed, shown and stored.
    QCOMPARE(fixture_.file_list().topLevelItemCount(), 1);
    QVERIFY(w().settings_results->atoms);
    QCOMPARE(w().settings_results->atoms->number, 529152);
    QVERIFY(fs::exists(results_of(path)));
  }

  void cancelled_or_failed_opening_leaves_nothing() {
    const std::string path = big_copy("cancel");
    Watch watch(w(), press_cancel);
    fixture_.file_list().add_file(path);
    QVERIFY(watch.acted);
    QVERIFY(watch.ticks_while_running >= 5);
    QCOMPARE(fixture_.file_list().topLevelItemCount(), 0);
    QVERIFY(w().loaded_structures().empty());
    QVERIFY(!w().settings_results->atoms);
    QVERIFY(!fs::exists(results_of(path)));

    // A file that declares more atoms than it holds fails on the worker: logged, nothing listed.
    const std::string bad = fixture_.dir("bad/short.xyz");
    fs::create_directories(fs::path(bad).parent_path());
    std::ofstream(bad) << "5\nCUB 10.0\nSi 1 1 1\nO 2 2 2\n";
    fixture_.file_list().add_file(bad);
    QCOMPARE(fixture_.file_list().topLevelItemCount(), 0);
    QVERIFY(!fs::exists(results_of(bad)));
    // The cancelled model opens afterwards.
    fixture_.file_list().add_file(path);
    QCOMPARE(fixture_.file_list().topLevelItemCount(), 1);
    QCOMPARE(w().settings_results->atoms->number, 529152);
  }

  void pdf_cancel_and_failure_keep_the_result_and_the_results_file() {
    const std::string path = big_copy("pdf");
    fixture_.file_list().add_file(path);
    QVERIFY(w().settings_results->atoms);
    const std::string before = read_text(results_of(path));
    QVERIFY(!before.empty());

    // All pairs of 529 152 atoms take minutes: Cancel stops it within the tick budget.
    pdf().refresh();
    {
      QElapsedTimer cancelled_at;
      Watch watch(
          w(),
          [&](dialogs::ProgressDialog* dialog) {
            // The rest of the window takes no input meanwhile: no second calculation starts.
            QTest::mouseClick(pdf().calculate_button, Qt::LeftButton);
            press_cancel(dialog);
            cancelled_at.start();
          },
          800);
      QTest::mouseClick(pdf().calculate_button, Qt::LeftButton);
      QVERIFY(watch.acted);
      QVERIFY(watch.shown);
      QCOMPARE(watch.most_windows, qsizetype(1));
      QVERIFY(cancelled_at.elapsed() < 2000);
      QVERIFY(watch.ticks_while_running >= 5);
      QVERIFY2(watch.longest_gap_ms < 500, qPrintable(QString("longest gap %1 ms").arg(watch.longest_gap_ms)));
    }
    QVERIFY(!w().settings_results->pdf);
    QVERIFY(read_text(results_of(path)) == before);

    // A bin width of 0 fails inside the calculation: the error is shown, nothing changes.
    pdf().fields[0]->setText("0");
    QString shown;
    ModalAnswer<QMessageBox> answer([&](QMessageBox* box) {
      shown = box->text();
      box->accept();
    });
    QTest::mouseClick(pdf().calculate_button, Qt::LeftButton);
    QVERIFY(answer.answered);
    QVERIFY2(shown.contains("The PDF calculation failed"), qPrintable(shown));
    QVERIFY(!w().settings_results->pdf);
    QVERIFY(read_text(results_of(path)) == before);

    // Up to 6 A with cell lists it finishes behind the window and is stored.
    pdf().refresh();
    pdf().rmax_field->setText("6");
    QTest::mouseClick(pdf().calculate_button, Qt::LeftButton);
    QVERIFY(w().settings_results->pdf);
    QVERIFY(read_text(results_of(path)) != before);
  }

};

int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  LongStepsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "long_steps_test.moc"
