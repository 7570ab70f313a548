// The log tab, the progress dialog, the periodic table and element settings
// dialogs, the about box and the splash's version line, each on its own.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QRegularExpression>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <thread>

#include "gui/app/splash.hpp"
#include "gui/app/title_fit.hpp"
#include "gui/dialogs/about_dialog.hpp"
#include "gui/dialogs/element_data.hpp"
#include "gui/dialogs/element_settings_dialog.hpp"
#include "gui/dialogs/periodic_table_dialog.hpp"
#include "gui/dialogs/progress_dialog.hpp"
#include "gui/resources.hpp"
#include "gui/tabs/log_tab.hpp"
#include "gui_test_support.hpp"
#include "util/messages.hpp"
#include "util/version.hpp"

using namespace vitrel::gui;
using namespace vitrel::gui::testing;
namespace msg = vitrel::util::messages;

namespace {

// Returns the format at the end of the first match, because find() leaves the cursor behind the
// text it selects. The search starts at the top of the document and ignores case, so an earlier
// "info" in a message would be taken for the level word "INFO". Text that is not found gives a
// default format, which has no colour set.
QTextCharFormat format_of(QTextDocument* document, const QString& text) {
  QTextCursor cursor = document->find(text);
  return cursor.isNull() ? QTextCharFormat() : cursor.charFormat();
}

// WCAG relative luminance and contrast ratio.
double luminance(const QColor& c) {
  // Undoes the sRGB encoding of one channel given in 0..1. Dark values lie on a straight segment,
  // the others on a power curve; 0 stays 0 and 1 stays 1.
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  // The weights add up to 1, so white has luminance 1 and black 0.
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
// Symmetric in its arguments, since the lighter colour always goes on top. It runs from 1 for
// equal colours to 1.05 / 0.05 = 21 for white on black.
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// Plain average of the encoded channel values over an area, which must hold at least one pixel and
// lie inside the image.
QColor mean_colour(const QImage& image, const QRect& area) {
  double r = 0, g = 0, b = 0;
  int n = 0;
  // QRect's bottom() and right() are the last row and column inside the area, hence <=. A 200 x 40
  // area adds up 8000 pixels.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      r += c.redF(), g += c.greenF(), b += c.blueF(), ++n;
    }
  return QColor::fromRgbF(static_cast<float>(r / n), static_cast<float>(g / n), static_cast<float>(b / n));
}

}  // namespace

// QTest runs each private slot as a test of its own. There is no shared fixture: every slot builds
// the objects it needs, and a slot that changes something process-wide, such as the log callbacks
// or an event filter on the application, has to put it back for the slots after it.
class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void log_levels_are_coloured() {
    tabs::log::LogTabDock dock(nullptr, nullptr);
    // The tags must act as markup: <b> vanishes from the plain text and <br> becomes white space,
    // which the pattern below matches with \s+.
    dock.append_log("first <b>bold</b><br>second line", msg::LEVEL_WARNING);
    dock.append_log("all fine", msg::LEVEL_INFO);
    dock.append_log("broken", msg::LEVEL_ERROR);
    // Queued: nothing is shown before the event loop runs.
    QCOMPARE(dock.log_tab->log_area->toPlainText(), QString());
    QCoreApplication::processEvents();
    QTextDocument* document = dock.log_tab->log_area->document();
    const QString text = document->toPlainText();
    QVERIFY(text.contains(QRegularExpression(
        R"(WARNING \(\d\d/\d\d/\d\d, \d\d:\d\d\): first bold\s+second line)")));

    const struct {
      const char* word;
      QColor colour;
    } cases[] = {{"WARNING", QColor("#DAA520")}, {"INFO", QColor("blue")}, {"ERROR", QColor("red")}};
    for (const auto& c : cases) {
      // Finding the first match is enough here, because none of the three messages contains a
      // level word itself.
      const QTextCharFormat format = format_of(document, c.word);
      QCOMPARE(format.foreground().color(), c.colour);
      QVERIFY(format.fontWeight() >= QFont::Bold);
    }
    // The first "(" opens the time stamp of the warning line, so the stamp has a grey of its own,
    // apart from the level colour.
    QCOMPARE(format_of(document, "(").foreground().color(), QColor("#909090"));
    // Lines appear in the order they were logged.
    QVERIFY(text.indexOf("WARNING") < text.indexOf("INFO"));
    QVERIFY(text.indexOf("INFO") < text.indexOf("ERROR"));
  }

  // A click into the log puts the text cursor there; new lines still go to the end.
  void log_appends_after_a_click() {
    tabs::log::LogTabDock dock(nullptr, nullptr);
    dock.resize(500, 300);
    // The click further down is aimed by the geometry of the text, so the dock has to be laid out
    // and on screen first.
    dock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dock));
    QTextEdit* area = dock.log_tab->log_area;
    dock.append_log("first", msg::LEVEL_INFO);
    dock.append_log("second", msg::LEVEL_INFO);
    QCoreApplication::processEvents();
    // A separate cursor on the same document only serves to look up the place to click; the
    // widget's own cursor stays where it is until the click moves it.
    QTextCursor inside(area->document());
    inside.setPosition(3);  // within "INFO" of the first line
    // cursorRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // text edit.
    QTest::mouseClick(area->viewport(), Qt::LeftButton, {}, area->cursorRect(inside).center());
    // Without this check the test could pass with the cursor still at the end, where appending is
    // no challenge.
    QCOMPARE(area->textCursor().position(), 3);
    dock.append_log("third", msg::LEVEL_WARNING);
    QCoreApplication::processEvents();
    QStringList lines = area->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const char* expected[][2] = {{"INFO", "first"}, {"INFO", "second"}, {"WARNING", "third"}};
    for (int i = 0; i < 3; ++i) {
      QVERIFY2(lines[i].startsWith(QString(expected[i][0]) + " ("), qPrintable(lines[i]));
      // Checking both ends of each line shows that "third" was neither put in at position 3 nor
      // joined to another line.
      QVERIFY2(lines[i].endsWith(QString("): ") + expected[i][1]), qPrintable(lines[i]));
    }
  }

  // The version line of the splash reads as clearly as its white title.
  void splash_version_is_readable() {
    QImage image(resource_path("SiO2_sprash.png"));
    QVERIFY2(!image.isNull(), "the splash image is built beside the tests");
    // Halved before measuring, so the 200 x 40 corner below is counted in pixels of the reduced
    // image.
    image = image.scaled(image.width() / 2, image.height() / 2, Qt::KeepAspectRatio, Qt::FastTransformation);
    QTextDocument message;
    message.setHtml(splash_message());
    // The version is spelled out, so this line has to follow when the number in the splash message
    // changes.
    QCOMPARE(message.toPlainText(), QString("version 0.7.1"));
    const QColor text = format_of(&message, "version").foreground().color();
    // The message sits at the bottom right, below the progress bar.
    const QColor background = mean_colour(image, QRect(image.width() - 200, image.height() - 40, 200, 40));
    // 7:1 is the WCAG level AAA threshold for normal text.
    QVERIFY2(contrast(text, background) >= 7.0,
             qPrintable(QString("contrast %1 of %2 on %3").arg(contrast(text, background)).arg(text.name(),
                                                                                           background.name())));
    // Stricter than the threshold: a light grey could reach 7 and still fall short of what white
    // gets on this background.
    QCOMPARE(contrast(text, background), contrast(Qt::white, background));
  }

  // Covers two things at once: a message logged while no receiver is set is kept and delivered
  // later, and lines from another thread reach the widget in order.
  void log_lines_from_a_worker_thread() {
    tabs::log::LogTabDock dock(nullptr, nullptr);
    msg::log("logged before the receiver", msg::LEVEL_INFO);
    msg::set_output_callbacks(nullptr, nullptr, nullptr, nullptr,
                              [&dock](const std::string& text, int level) { dock.append_log(text, level); });
    std::thread worker([] {
      for (int i = 0; i < 20; ++i) msg::log("line " + std::to_string(i), msg::LEVEL_INFO);
    });
    // The main thread handles no events while it waits here, so append_log must not wait for the
    // GUI thread, or the join would never return. The lines show up with processEvents() below.
    worker.join();
    QCoreApplication::processEvents();
    // The callback holds a reference to the local dock, so it is cleared before the dock goes. It
    // also comes before the checks, since a failing one leaves the function at once.
    msg::set_output_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    const QString text = dock.log_tab->log_area->toPlainText();
    QVERIFY(text.indexOf("logged before the receiver") >= 0);
    int last = text.indexOf("logged before the receiver");
    for (int i = 0; i < 20; ++i) {
      const int at = text.indexOf(QString("line %1\n").arg(i));
      QVERIFY2(at > last, qPrintable(QString("line %1 out of order").arg(i)));
      last = at;
    }
  }

  void progress_dialog() {
    dialogs::ProgressDialog dialog("Calculation progress");
    QCOMPARE(dialog.windowTitle(), QString("Calculation progress"));
    QVERIFY(dialog.step_lines->isReadOnly());
    // The dialog is driven from a worker thread as in a calculation; its widgets are only read
    // after the join and a pass of the event loop.
    std::thread worker([&dialog] {
      dialog.start_step("Calculating domains");
      dialog.progress(42);
      dialog.print_step({"Step length:", "0.5"});
      dialog.print_step({"Step length:", "0.5"});
      dialog.print_step({"Number of domains:", "12"});
    });
    worker.join();
    QCoreApplication::processEvents();
    QCOMPARE(dialog.label->text(), QString("Calculating domains"));
    QCOMPARE(dialog.progress_bar->maximum(), 100);
    QCOMPARE(dialog.progress_bar->value(), 42);
    // Every line once and in order; a repeated line is not repeated.
    QCOMPARE(dialog.step_lines->toPlainText(),
             QString("Calculating domains\nStep length: 0.5\nNumber of domains: 12"));
    // A new step runs the bar as a busy indicator until it reports.
    dialog.start_step("Calculating triangles");
    QCoreApplication::processEvents();
    // QProgressBar shows its busy animation when minimum and maximum are both 0, so the maximum
    // tells the two states apart.
    QCOMPARE(dialog.progress_bar->maximum(), 0);

    bool cancelled = false;
    connect(&dialog, &dialogs::ProgressDialog::canceled, [&cancelled] { cancelled = true; });
    QTest::mouseClick(dialog.cancel_button, Qt::LeftButton);
    QVERIFY(cancelled);
    QVERIFY(!dialog.cancel_button->isEnabled());
    // Later steps still list, but the label keeps saying that it stops.
    dialog.start_step("Writing results");
    QCoreApplication::processEvents();
    QCOMPARE(dialog.label->text(), QString("Cancelling..."));
    QVERIFY(dialog.step_lines->toPlainText().endsWith("Writing results"));
  }

  void periodic_table_layout() {
    const auto& elements = dialogs::ELEMENTS();
    QCOMPARE(static_cast<int>(elements.size()), 109);
    for (int n = 1; n <= 109; ++n) QCOMPARE(elements[n - 1].number, n);
    QCOMPARE(elements[13].symbol, std::string("Si"));
    QCOMPARE(elements[13].name, std::string("Silicon"));
    // Index 13 is Si because the list is ordered by atomic number from 1: index = number - 1.
    QCOMPARE(static_cast<int>(elements[13].series), static_cast<int>(dialogs::Series::METALLOIDS));
    // Mt ends row 7; La and Ac sit only in rows 9 and 10.
    QCOMPARE(dialogs::layout_cell(7, 9), std::string("Mt"));
    QCOMPARE(dialogs::layout_cell(7, 10), std::string());
    QCOMPARE(dialogs::find_element("La")->row, 9);
    QCOMPARE(dialogs::find_element("Ac")->row, 10);
    QCOMPARE(dialogs::layout_cell(6, 3), std::string("*"));
    QCOMPARE(dialogs::layout_cell(7, 3), std::string("**"));

    dialogs::PeriodicTableDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("Periodic Table"));
    auto* grid = qobject_cast<QGridLayout*>(dialog.periodic_widget->layout());
    QVERIFY(grid);
    // The grid uses the same row and column numbers as layout_cell(), so (7, 9) is Mt in both.
    auto* mt = dynamic_cast<dialogs::ElementButton*>(grid->itemAtPosition(7, 9)->widget());
    QVERIFY(mt);
    QCOMPARE(mt->symbol, QString("Mt"));
    // A button's number is not the atomic number: Mt is 109 in ELEMENTS() but 209 here.
    QCOMPARE(mt->number, 209);
    QCOMPARE(mt->toolTip(), QString::fromStdString(dialogs::find_element("Mt")->name));
    QCOMPARE(mt->color, QColor(255, 192, 192));  // transition metal
    // An autoDefault button in a QDialog can be triggered by the Enter key; this one must not be.
    QVERIFY(!dialog.ok_button->autoDefault());
  }

  void periodic_table_selection() {
    dialogs::PeriodicTableDialog dialog;
    auto& buttons = dialog.periodic_widget->buttons;
    QVERIFY(!dialog.selected_symbol());
    // Buttons are indexed like the element list, atomic number minus one: 7 is O, 6 is N and 13 is
    // Si.
    QTest::mouseClick(buttons[7], Qt::LeftButton);  // O
    QCOMPARE(dialog.selected_symbol().value(), std::string("O"));
    QTest::mouseClick(buttons[6], Qt::LeftButton);  // N releases O
    QCOMPARE(dialog.selected_symbol().value(), std::string("N"));
    QVERIFY(!buttons[7]->isChecked());
    QVERIFY(buttons[6]->isChecked());
    // Clicking the selected button releases it but keeps the choice.
    QTest::mouseClick(buttons[6], Qt::LeftButton);
    // The checked state and the chosen symbol are separate: the button is up, yet N remains the
    // answer.
    QVERIFY(!buttons[6]->isChecked());
    QCOMPARE(dialog.selected_symbol().value(), std::string("N"));
  }

  void element_settings_dialog() {
    dialogs::ElementSettingsDialog dialog({{"X1", 10}, {"X2", 20}, {"X3", 5}});
    QCOMPARE(dialog.windowTitle(), QString("Elements Settings"));
    QCOMPARE(dialog.table->rowCount(), 3);
    QCOMPARE(dialog.table->horizontalHeaderItem(0)->text(), QString("Symbol"));
    QCOMPARE(dialog.table->horizontalHeaderItem(1)->text(), QString("Number"));
    QStringList headers, counts;
    for (int r = 0; r < 3; ++r) {
      headers << dialog.table->verticalHeaderItem(r)->text();
      counts << dialog.table->item(r, 1)->text();
    }
    QCOMPARE(headers, (QStringList{"X1", "X2", "X3"}));
    QCOMPARE(counts, (QStringList{"10", "20", "5"}));
    QVERIFY(dialog.is_savefile());
    // Rows without a symbol are returned as empty strings and not left out, so the position in the
    // list stays the row number.
    QCOMPARE(dialog.symbols(), (std::vector<std::string>{"", "", ""}));

    // Si chosen in the periodic table with row 2 selected fills row 2 only.
    dialog.table->item(0, 0)->setText("O");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Item rectangles are relative to the table's viewport, which therefore receives the click.
    const QRect cell = dialog.table->visualItemRect(dialog.table->item(1, 0));
    QTest::mouseClick(dialog.table->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(dialog.table->selected_row, 1);
    ModalAnswer<dialogs::PeriodicTableDialog> pick([](dialogs::PeriodicTableDialog* table) {
      QTest::mouseClick(table->periodic_widget->buttons[13], Qt::LeftButton);
      table->ok_button->click();
    });
    // The answer has to be set up before this click, as the periodic table is opened, answered and
    // closed by the time click() returns.
    dialog.periodic_button->click();
    QVERIFY(pick.answered);
    QCOMPARE(dialog.symbols(), (std::vector<std::string>{"O", "Si", ""}));

    // "Ok" without a choice changes nothing.
    ModalAnswer<dialogs::PeriodicTableDialog> none([](dialogs::PeriodicTableDialog* table) { table->ok_button->click(); });
    dialog.periodic_button->click();
    QVERIFY(none.answered);
    // Row 1 was the target of the previous pick, so an empty choice written to it would have wiped
    // out "Si".
    QCOMPARE(dialog.symbols(), (std::vector<std::string>{"O", "Si", ""}));

    dialog.save_check->setChecked(false);
    QVERIFY(!dialog.is_savefile());
  }

  void about_box() {
    QWidget parent;
    parent.setWindowTitle("VITREL (ver. 0.7.1)");
    dialogs::AboutDialog about(&parent, "Vitreous Network Explorer tools.", {{"A. Author", "a@example.org"}});
    // The box takes its title from the parent's window title.
    QCOMPARE(about.title, QString("VITREL (ver. 0.7.1)"));
    bool link_found = false;
    for (auto* label : about.findChildren<QLabel*>())
      link_found = link_found || label->text() == "<a href=\"mailto:a@example.org\">a@example.org</a>";
    QVERIFY(link_found);

    // The build section names the version and gives every option and library a value.
    auto* build = about.findChild<QLabel*>("build_info");
    QVERIFY(build);
    const QStringList lines = build->text().split("<br>");
    // value(0) gives an empty string when there is no such line, so a missing text fails the check
    // and does not stop the program.
    QVERIFY2(lines.value(0).startsWith(QString("VITREL %1 (").arg(vitrel::version)), qPrintable(lines.value(0)));
    for (const char* entry : {"MPI in vitrel-cli batch: (yes|no)", "Sanitizers: (none|address, undefined)",
                              "Qt \\d+\\.\\d+\\.\\d+", "VTK \\d+\\.\\d+", "HDF5 1\\.\\d+\\.\\d+",
                              "oneTBB \\d{4}\\.\\d+", "Eigen 3\\.\\d+\\.\\d+", "fmt \\d+\\.\\d+\\.\\d+"}) {
      // Anchored at the start only, so a line may go on after the version. The parentheses in the
      // entries keep "^" in force for each alternative.
      const QRegularExpression pattern(QString("^%1").arg(entry));
      QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return pattern.match(l).hasMatch(); }),
               qPrintable(QString("no line like '%1' in: %2").arg(entry, lines.join(" | "))));
    }
  }

  // Help > User guide opens the page installed beside the program's bin folder, and only that.
  void guide_page() {
    const QDir doc(QCoreApplication::applicationDirPath() + "/../share/doc/vitrel/html");
    // Skipping ends the test before it creates or removes anything, so a guide that is already
    // there stays.
    if (doc.exists()) QSKIP("a guide is installed beside this test program");
    QVERIFY(guide_path().isEmpty());
    QVERIFY(doc.mkpath("."));
    QFile page(doc.filePath("index.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    // An empty page will do, as only its path is compared.
    page.close();
    const QString found = guide_path();
    // Removed after the lookup but before the comparison, so a mismatch leaves no page behind to
    // make the next run skip.
    QDir(QCoreApplication::applicationDirPath() + "/../share/doc").removeRecursively();
    // cleanPath() resolves the "..", turning bin/../share into share, the form guide_path() has to
    // return.
    QCOMPARE(found, QDir::cleanPath(doc.filePath("index.html")));
  }

  // Shown dialogs are at least as wide as their title in the title bar's bold
  // font with room for its buttons, message boxes too; a wide one keeps its width.
  void dialogs_fit_their_titles() {
    TitleFit fit;
    // Installed on the application, the filter sees the events of all widgets, so none of the
    // dialogs below has to know about it.
    qApp->installEventFilter(&fit);
    const QString title = "Coordination numbers and bond angles of a long file name.xyz";
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int title_text = QFontMetrics(bold).horizontalAdvance(title);

    QMessageBox box(QMessageBox::Warning, title, "Short.", QMessageBox::Ok);
    box.show();
    // Retried until it holds or times out, because the box may get its final width only after
    // further events.
    QTRY_VERIFY2(box.width() >= title_text + 100, qPrintable(QString("%1 < %2").arg(box.width()).arg(title_text)));
    box.hide();

    dialogs::ProgressDialog progress(title);
    progress.show();
    QCoreApplication::processEvents();
    QVERIFY2(progress.width() >= title_text + 100, qPrintable(QString::number(progress.width())));
    // Exact, not just a lower bound: this dialog is widened to the width its title needs and no
    // further.
    QCOMPARE(progress.width(), TitleFit::title_width(progress));

    QDialog wide;
    wide.setWindowTitle("Short");
    wide.resize(900, 300);
    wide.show();
    QCoreApplication::processEvents();
    QCOMPARE(wide.width(), 900);
    // The filter is a local object while the application lives on, so it is taken off before the
    // function ends.
    qApp->removeEventFilter(&fit);
  }
};

// The temporary home is created before the application and, as the first local, destroyed after
// it. The exit code is qExec()'s result, which is 0 when no test failed.
int main(int argc, char* argv[]) {
  TempHome home;
  QApplication app(argc, argv);
  DialogsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "dialogs_test.moc"
