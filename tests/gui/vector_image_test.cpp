// PostScript, EPS and PGF plot images: the text of the files for a small
// scene whose numbers are known by hand, PostScript rendered by Ghostscript
// against the same scene painted by Qt, and a real plot going through.
#include <QDir>
#include <QFontMetricsF>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "core/errors.hpp"
#include "gui/plots/export/pgf_engine.hpp"
#include "gui/plots/export/vector_image.hpp"

using namespace vitrel::gui;

namespace {

using Paint = std::function<void(QPainter&)>;

// 200.5 x 120 pt: the fraction checks that the bounding box rounds up.
const QSizeF page(200.5, 120.0);

// Dotted line, red rectangle, text turned to read upwards, a polyline clipped
// to a square, and an ellipse drawn after the clip was restored away.
void paint_scene(QPainter& p) {
  // The order of the drawing matters to the tests: the PGF test looks for the last fill before the
  // clip and for the ellipse after the clip's scope has closed.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2.0, Qt::DotLine));
  p.drawLine(QPointF(10, 10), QPointF(190, 10));
  // A coordinate a naive formatter would print as 1e-07.
  p.setPen(QPen(Qt::black, 1.0));
  // The page is 120 pt high and the files count y upwards, so this line lies at y = 5. Its start
  // has to come out with three plain decimals, as 0.000, which the exponent_number checks rely on.
  p.drawLine(QPointF(1e-7, 115), QPointF(5, 115));

  p.setPen(Qt::NoPen);
  p.setBrush(Qt::red);
  // Spans 20..80 by 30..70, which becomes 20..80 by 90..50 once y is flipped. The text tests look
  // for exactly these corners.
  p.drawRect(QRectF(20, 30, 60, 40));

  // The turned axes, pen and font stay between save and restore. Without that the polyline and the
  // ellipse would be drawn in the text's rotated system and every number expected of them would be
  // wrong.
  p.save();
  // Moving before turning puts the text origin at (150, 100), which is (150, 20) in the flipped
  // file. The other order would turn the offset as well.
  p.translate(150, 100);
  // With Qt's y axis pointing down, a negative angle turns counterclockwise, so the baseline runs
  // up the page. The PGF output gives the same turn as rotate=90.
  p.rotate(-90);
  p.setPen(Qt::black);
  p.setFont(QFont("DejaVu Sans", 12));
  // The underscore, ampersand and percent sign are special to LaTeX, so this one label also
  // exercises the escaping.
  p.drawText(QPointF(0, 0), "Label_1 & 50%");
  p.restore();

  p.save();
  // Set after save, so the matching restore removes it again. The polyline runs from 90 to 150 and
  // sticks out 10 pt on both sides; only 100..140 may show.
  p.setClipRect(QRectF(100, 30, 40, 40));
  // The flat cap adds no length at the ends, and the width of 4 covers y = 48..52. A probe at y =
  // 45 therefore has to be white.
  p.setPen(QPen(Qt::blue, 4.0, Qt::SolidLine, Qt::FlatCap));
  const QPointF polyline[] = {{90, 50}, {120, 50}, {150, 50}};
  p.drawPolyline(polyline, 3);
  p.restore();

  p.setPen(Qt::NoPen);
  p.setBrush(Qt::green);
  // The box 20..50 by 80..110 gives a centre of (35, 95) and a rightmost point of (50, 95), which
  // is (50, 25) in the flipped file.
  p.drawEllipse(QRectF(20, 80, 30, 30));
}

QByteArray render(VectorFormat format, QSizeF size, const Paint& paint) {
  // Declared before the painter so that it outlives it, also when `paint` throws.
  VectorPaintDevice device(format, size);
  QPainter painter(&device);
  paint(painter);
  // The painting has to be ended before the text is read, because end() is what tells the paint
  // engine that the picture is complete.
  painter.end();
  return device.data();
}

// The same picture painted by Qt on white at 72 dpi (so fonts get the same size).
QImage reference(QSizeF size, const Paint& paint) {
  // Rounding up gives 201 x 120 for the scene page, the same size as the files' bounding box, so
  // pixels can be compared one to one.
  QImage image(int(std::ceil(size.width())), int(std::ceil(size.height())), QImage::Format_RGB32);
  // 72 dots per inch divided by 0.0254 m is about 2834.6, rounded to 2835. It must be set before
  // the painter begins, since a 12 pt font is turned into pixels by this resolution.
  image.setDotsPerMeterX(2835);
  image.setDotsPerMeterY(2835);
  // A new QImage holds undefined pixels until it is filled.
  image.fill(Qt::white);
  QPainter painter(&image);
  paint(painter);
  painter.end();
  return image;
}

// Gives an empty string when gs is not on the search path; the tests use that to leave out the
// rendered comparisons.
QString ghostscript() { return QStandardPaths::findExecutable("gs"); }

// Ghostscript's rendering at 72 dpi, one pixel a point.
QImage rasterise(const QByteArray& data, bool eps) {
  // The directory goes away when the function returns, so the image has to be loaded before that.
  // A null image stands for a failed write, a timeout, a non-zero exit or an output that can't be
  // read.
  QTemporaryDir dir;
  const QString in = dir.filePath(eps ? "in.eps" : "in.ps");
  const QString out = dir.filePath("out.png");
  QFile file(in);
  // A short write counts as a failure, otherwise Ghostscript would be judged on a truncated file.
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) return {};
  // Closing flushes the buffered bytes; Ghostscript opens the file by name and would miss what is
  // still in memory.
  file.close();
  // -dBATCH and -dNOPAUSE keep gs from waiting for input after the page, which would run into the
  // timeout below. The two AlphaBits options smooth edges, so that they resemble Qt's antialiased
  // ones.
  QStringList args{"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r72",
                   "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=" + out};
  // An EPS sets no page size of its own, so the page is cropped to its bounding box. Without this
  // the image would have the default paper size and no pixel would line up.
  if (eps) args << "-dEPSCrop";
  args << in;
  QProcess gs;
  gs.start(ghostscript(), args);
  // waitForFinished also returns false when the program could not be started, so that case ends
  // here too.
  if (!gs.waitForFinished(60000) || gs.exitCode() != 0) {
    qWarning() << "gs failed:" << gs.readAllStandardError();
    return {};
  }
  return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// The PGF \input by pdflatex on a page of the picture's size, rendered by
// Ghostscript at 72 dpi; null when either program fails (the reason is logged).
QImage typeset(const QByteArray& pgf, QSizeF size) {
  // Figure, document, log, PDF and PNG all live in this directory and vanish with it.
  QTemporaryDir dir;
  QFile figure(dir.filePath("figure.pgf"));
  QFile document(dir.filePath("document.tex"));
  if (!figure.open(QIODevice::WriteOnly) || !document.open(QIODevice::WriteOnly)) return {};
  figure.write(pgf);
  // Both files must be closed, and so flushed, before pdflatex reads them.
  figure.close();
  // No margin, no indent and no page number leave the picture alone in the page's top left corner,
  // so that picture points can be probed as pixels.
  document.write(QString("\\documentclass{article}\n"
                         "\\usepackage[paperwidth=%1pt,paperheight=%2pt,margin=0pt]{geometry}\n"
                         "\\usepackage[T1]{fontenc}\n"
                         "\\usepackage{pgf}\n"
                         "\\pagestyle{empty}\n"
                         "\\begin{document}\n"
                         "\\noindent\\input{figure.pgf}\n"
                         "\\end{document}\n")
                     .arg(size.width())
                     .arg(size.height())
                     .toUtf8());
  document.close();
  QProcess latex;
  // \input{figure.pgf} is a relative name, and pdflatex writes its log and PDF to the working
  // directory, where they are looked for below.
  latex.setWorkingDirectory(dir.path());
  // nonstopmode keeps an error from waiting at a prompt, and -halt-on-error turns it into a
  // non-zero exit code.
  latex.start(QStandardPaths::findExecutable("pdflatex"),
              {"-interaction=nonstopmode", "-halt-on-error", "document.tex"});
  if (!latex.waitForFinished(120000) || latex.exitCode() != 0) {
    // pdflatex stops at the first error, so the reason stands near the end of its long output.
    qWarning().noquote() << "pdflatex failed:" << latex.readAllStandardOutput().right(3000);
    return {};
  }
  // A glyph that the font lacks is only noted in the log while pdflatex still exits with 0.
  // Without this look a label with dropped characters would pass.
  QFile log(dir.filePath("document.log"));
  if (log.open(QIODevice::ReadOnly) && log.readAll().contains("Missing character")) {
    qWarning() << "pdflatex could not set every character";
    return {};
  }
  QProcess gs;
  gs.start(ghostscript(), {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r72", "-dTextAlphaBits=4",
                           "-dGraphicsAlphaBits=4", "-sOutputFile=" + dir.filePath("page.png"),
                           dir.filePath("document.pdf")});
  if (!gs.waitForFinished(60000) || gs.exitCode() != 0) return {};
  return QImage(dir.filePath("page.png")).convertToFormat(QImage::Format_RGB32);
}

// Each channel is compared on its own. With the default tolerance a channel of 215 still counts as
// 255; the whole-picture comparisons pass 100 to let antialiased edges differ.
bool near(QRgb pixel, QColor expected, int tolerance = 40) {
  return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
         std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// Coloured ink counts as well: qGray weighs the channels 11:16:5 out of 32, so pure red gives 87,
// blue 39 and full green 127, just under the limit.
bool dark(QRgb pixel) { return qGray(pixel) < 128; }

// Extent of the dark pixels inside `box`.
QRect dark_extent(const QImage& image, const QRect& box) {
  // Starts as a null rectangle, and uniting that with a pixel gives the pixel. With no dark pixel
  // it stays null, with width and height 0. `box` has to lie inside the image, as the pixels are
  // read without a bounds check.
  QRect extent;
  // QRect's bottom() and right() are the last row and column inside the box, hence <=.
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      if (dark(image.pixel(x, y))) extent |= QRect(x, y, 1, 1);
    }
  }
  return extent;
}

// Nesting of "{...}" (escaped \{ \} ignored) and of pgfscope environments.
void check_pgf_nesting(const QByteArray& pgf) {
  // A failing check returns from this helper only. The calling test is marked as failed but
  // carries on, so it should not depend on the nesting afterwards.
  int braces = 0;
  for (qsizetype i = 0; i < pgf.size(); ++i) {
    if (pgf[i] == '\\') {
      // Skips whatever follows a backslash, so \{ is not counted. In \begin{ just the b is skipped
      // and the brace still counts.
      ++i;
    } else if (pgf[i] == '{') {
      ++braces;
    } else if (pgf[i] == '}') {
      // Checked at each closing brace, because "}{" adds up to zero too.
      QVERIFY2(--braces >= 0, qPrintable(QString("closing brace without opening at %1").arg(i)));
    }
  }
  QCOMPARE(braces, 0);
  int scopes = 0;
  const QRegularExpression scope(R"(\\(begin|end)\{pgfscope\})");
  for (auto it = scope.globalMatch(QString::fromUtf8(pgf)); it.hasNext();) {
    // The running count catches an end that comes before its begin, which equal totals would hide.
    scopes += it.next().captured(1) == "begin" ? 1 : -1;
    QVERIFY(scopes >= 0);
  }
  QCOMPARE(scopes, 0);
}

// Needs a digit before the e and another after it or its sign: 1e-07 and 2.5E3 match, while a word
// with an e in it does not.
const QRegularExpression exponent_number(R"(\d\.?\d*[eE][-+]?\d)");

}  // namespace

// Qt Test runs each private slot as a separate test. The class has no fields, so the tests share
// only the helpers above and can run in any order or alone.
class VectorImageTest : public QObject {
  Q_OBJECT

 private slots:
  void format_from_suffix() {
    // Letter case must not matter, but the suffix is expected without its dot: ".ps" and the empty
    // string give no format.
    const struct {
      const char* suffix;
      std::optional<VectorFormat> format;
    } cases[] = {{"ps", VectorFormat::PS}, {"PS", VectorFormat::PS},   {"eps", VectorFormat::EPS},
                 {"Eps", VectorFormat::EPS}, {"pgf", VectorFormat::PGF}, {"PGF", VectorFormat::PGF},
                 {"pdf", std::nullopt},     {"svg", std::nullopt},     {".ps", std::nullopt},
                 {"", std::nullopt},        {"tex", std::nullopt}};
    // The suffix doubles as the failure message, so a failing row of the table names itself.
    for (const auto& c : cases) QVERIFY2(vector_format_for_suffix(c.suffix) == c.format, c.suffix);
  }

  void postscript_text_of_the_scene() {
    for (const VectorFormat format : {VectorFormat::PS, VectorFormat::EPS}) {
      const bool eps = format == VectorFormat::EPS;
      // Latin-1 maps each byte to one character, so nothing in the file can be lost in decoding.
      const QString ps = QString::fromLatin1(render(format, page, paint_scene));
      QVERIFY(ps.startsWith(eps ? "%!PS-Adobe-3.0 EPSF-3.0\n" : "%!PS-Adobe-3.0\n"));
      // The whole-number box has to contain the picture, so 200.5 becomes 201, while the
      // high-resolution box keeps the fraction. The newlines around the text tie the match to a
      // complete line.
      QVERIFY(ps.contains("\n%%BoundingBox: 0 0 201 120\n"));
      QVERIFY(ps.contains("\n%%HiResBoundingBox: 0.000 0.000 200.500 120.000\n"));
      QVERIFY(ps.contains("\n%%Pages: 1\n"));
      QVERIFY(ps.contains("\nshowpage\n"));
      QVERIFY(ps.endsWith("%%EOF\n"));
      // A page size only for the printable document, never inside an EPS.
      QCOMPARE(ps.contains("setpagedevice"), !eps);
      // DotLine is 1 on, 2 off in pen widths; the pen is 2 wide.
      QVERIFY(ps.contains("[2.000 4.000] 0.000 d\n"));
      // Clip square 100..140 x 30..70, y flipped on a 120 pt page.
      QVERIFY(ps.contains("q\n100.000 90.000 m\n140.000 90.000 l\n140.000 50.000 l\n100.000 50.000 l\nh\nW"));
      // The red rectangle with y flipped: its top edge 30 becomes 120 - 30 = 90 and its bottom
      // edge 70 becomes 50.
      QVERIFY(ps.contains("20.000 90.000 m\n80.000 90.000 l\n80.000 50.000 l\n20.000 50.000 l\nh\n"));
      QVERIFY(ps.contains("1.000 0.000 0.000 rg\n"));
      QVERIFY(ps.contains(" c\n"));  // ellipse and glyph curves
      // Guards the line that starts at 1e-7. PostScript would accept the exponent, but the writer
      // is held to fixed decimals; on failure the offending number is shown.
      QVERIFY2(!ps.contains(exponent_number), qPrintable(exponent_number.match(ps).captured()));
      // gsave/grestore balance.
      QCOMPARE(ps.count(QRegularExpression("^q$", QRegularExpression::MultilineOption)),
               ps.count(QRegularExpression("^Q$", QRegularExpression::MultilineOption)));
    }
  }

  void pgf_text_of_the_scene() {
    // No painter is opened on this device. It lends its resolution to the font metrics below, so
    // that the text is measured as in the rendered file.
    const VectorPaintDevice device_for_metrics(VectorFormat::PGF, page);
    const QByteArray data = render(VectorFormat::PGF, page, paint_scene);
    const QString pgf = QString::fromUtf8(data);
    QVERIFY(pgf.startsWith("%%"));
    QVERIFY(pgf.contains("\\begin{pgfpicture}"));
    QVERIFY(pgf.contains("\\end{pgfpicture}"));
    QVERIFY(pgf.indexOf("\\begin{pgfpicture}") < pgf.indexOf("\\end{pgfpicture}"));
    // The picture's bounds keep the fraction of 200.5 pt; nothing is rounded up as in the
    // PostScript bounding box.
    QVERIFY(pgf.contains("\\pgfpathrectangle{\\pgfpointorigin}{\\pgfqpoint{200.500pt}{120.000pt}}"));
    QVERIFY(pgf.contains("\\pgfsetdash{{2.000pt}{4.000pt}}{0.000pt}"));
    QVERIFY(pgf.contains("\\pgfsetlinewidth{2.000pt}"));
    QVERIFY(pgf.contains("\\definecolor{currentfill}{rgb}{1.000,0.000,0.000}"));
    QVERIFY(pgf.contains("\\pgfpathmoveto{\\pgfqpoint{20.000pt}{90.000pt}}"));
    // The label is set as \pgftext here rather than as outlines, so the curves come from the
    // ellipse.
    QVERIFY(pgf.contains("\\pgfpathcurveto{"));
    QVERIFY(pgf.contains("\\pgfpathclose"));
    QVERIFY(pgf.contains("\\pgfusepath{fill}"));
    QVERIFY(pgf.contains("\\pgfusepath{stroke}"));
    // The clip square, then the clipped polyline inside the same scope.
    const qsizetype clip = pgf.indexOf(
        "\\pgfpathmoveto{\\pgfqpoint{100.000pt}{90.000pt}}%\n"
        "\\pgfpathlineto{\\pgfqpoint{140.000pt}{90.000pt}}%\n\\pgfpathlineto{\\pgfqpoint{140.000pt}{50.000pt}}%\n"
        "\\pgfpathlineto{\\pgfqpoint{100.000pt}{50.000pt}}%\n\\pgfpathclose%\n\\pgfusepath{clip}%\n");
    // The searches below start from this position, and a -1 would make them start somewhere else
    // without a word.
    QVERIFY(clip >= 0);
    // Looking backwards from the clip, a scope opens later than the last fill. So the clip belongs
    // to a scope begun after the red rectangle and can't cut that rectangle.
    QVERIFY(pgf.lastIndexOf("\\begin{pgfscope}", clip) > pgf.lastIndexOf("\\pgfusepath{fill}", clip));
    // The polyline's first point (90, 50) becomes (90, 70). It lies left of the clip square, so
    // the path is written whole and the clip does the cutting.
    const qsizetype polyline = pgf.indexOf("\\pgfpathmoveto{\\pgfqpoint{90.000pt}{70.000pt}}");
    const qsizetype scope_end = pgf.indexOf("\\end{pgfscope}", clip);
    QVERIFY(clip < polyline && polyline < scope_end);
    // The ellipse comes after the clip ended (its centre 35,95 -> 35,25).
    QVERIFY(pgf.indexOf("\\pgfqpoint{50.000pt}{25.000pt}", scope_end) > scope_end);
    // Text reading upwards from the turned origin, anchored at the middle of
    // its baseline (Qt's advance of the text above y = 100), escaped.
    const double half = QFontMetricsF(QFont("DejaVu Sans", 12), &device_for_metrics).horizontalAdvance("Label_1 & 50%") / 2;
    // The y position is captured for the comparison below. The line spacing 14.400 is 1.2 times
    // the size 12, and the open part before \fontsize leaves room for other settings on the same
    // line.
    const QRegularExpression text(R"(\\pgftext\[x=150\.000pt,y=([0-9.]+)pt,base,rotate=90\.000\]\{[^\n]*)"
                                  R"(\\fontsize\{12\.000\}\{14\.400\}\\selectfont Label\\_1 \\& 50\\%\}%)");
    const QRegularExpressionMatch match = text.match(pgf);
    QVERIFY(match.hasMatch());
    // An unusable font could measure close to zero, and then the next comparison would say little.
    QVERIFY(half > 30);
    // The origin y = 100 is 20 in the file, and the middle of upward text lies half its length
    // above that: a half of 42.5 would give 62.500. The tolerance allows for the three decimals
    // written.
    QCOMPARE_LT(std::abs(match.captured(1).toDouble() - (20.0 + half)), 0.001);
    QVERIFY2(!pgf.contains(exponent_number), qPrintable(exponent_number.match(pgf).captured()));
    check_pgf_nesting(data);
  }

  void latex_escapes() {
    // The empty groups after \^, \textbackslash and \AA end the command, so that it neither takes
    // the next letter nor swallows a space. Omicron and capital alpha become plain o and A, as
    // LaTeX has no commands for them, é goes through unchanged, and a tab turns into a space.
    const struct {
      const char* text;
      const char* latex;
    } cases[] = {
        {"a_b", "a\\_b"},
        {"{x}", "\\{x\\}"},
        {"$5 & 10% #1", "\\$5 \\& 10\\% \\#1"},
        {"x^2~y", "x\\^{}2\\textasciitilde{}y"},
        {"C:\\dir", "C:\\textbackslash{}dir"},
        {"r (\u00C5)", "r (\\AA{})"},
        {"\u03B1 \u03C9 \u03BF \u0394 \u0391", "\\ensuremath{\\alpha} \\ensuremath{\\omega} o \\ensuremath{\\Delta} A"},
        {"90\u00B0 \u22121", "90\\ensuremath{^\\circ} \\ensuremath{-}1"},
        {"\u00C5\u207B\u00B3 m\u00B2 x\u2079 H\u2082O", "\\AA{}\\ensuremath{^-}\\ensuremath{^3} m\\ensuremath{^2} x\\ensuremath{^9} H\\ensuremath{_2}O"},
        {"caf\u00E9", "caf\u00E9"},
        {"a\tb", "a b"},
    };
    for (const auto& c : cases) QCOMPARE(QString::fromStdString(latex_escape(QString::fromUtf8(c.text))), QString::fromUtf8(c.latex));
  }

  void transparency() {
    // PostScript blends onto white; PGF keeps the opacity.
    const Paint half_red = [](QPainter& p) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 0, 0, 51));  // alpha 0.2
      p.drawRect(QRectF(0, 0, 10, 10));
      // The painter's opacity multiplies with the colour's alpha: 0.5 times the opaque blue gives
      // 0.5. The rectangle was drawn earlier and keeps its 0.2.
      p.setOpacity(0.5);
      p.setPen(QPen(QColor(0, 0, 255), 1.0));
      p.drawLine(QPointF(0, 0), QPointF(10, 10));
    };
    const QString ps = QString::fromLatin1(render(VectorFormat::PS, QSizeF(10, 10), half_red));
    // Red at 0.2 over white: the red channel stays 1, green and blue become 0.2 * 0 + 0.8 * 1 =
    // 0.8.
    QVERIFY(ps.contains("1.000 0.800 0.800 rg\nf\n"));
    // The line crosses the pink rectangle but is still blended with white, giving (0.5, 0.5, 1).
    // Blending with what lies underneath would give (0.5, 0.4, 0.9).
    QVERIFY(ps.contains("0.500 0.500 1.000 rg\n"));
    const QString pgf = QString::fromUtf8(render(VectorFormat::PGF, QSizeF(10, 10), half_red));
    QVERIFY(pgf.contains("\\pgfsetfillopacity{0.200}"));
    QVERIFY(pgf.contains("\\pgfsetstrokeopacity{0.500}"));
  }

  void postscript_renders_like_qt() {
    if (ghostscript().isEmpty()) QSKIP("gs not installed");
    const QImage expected = reference(page, paint_scene);
    for (const VectorFormat format : {VectorFormat::PS, VectorFormat::EPS}) {
      const bool eps = format == VectorFormat::EPS;
      const QImage image = rasterise(render(format, page, paint_scene), eps);
      QVERIFY(!image.isNull());
      // Both formats have to reach this size, PS by its page size and EPS by cropping. The pixel
      // loops below read up to (200, 119) and depend on it.
      QCOMPARE(image.size(), QSize(201, 120));
      // The probes sit in pairs a few pixels to either side of an edge: 22 and 17 around the
      // rectangle's left edge at 20, 102 and 95 around the clip's at 100. A shift or a lost clip
      // would turn one of them wrong.
      const struct {
        QPoint at;
        QColor colour;
      } probes[] = {
          {{50, 50}, Qt::red},     {{22, 32}, Qt::red},     {{77, 67}, Qt::red},   {{17, 50}, Qt::white},
          {{50, 27}, Qt::white},   {{83, 50}, Qt::white},   {{50, 73}, Qt::white}, {{120, 50}, Qt::blue},
          {{102, 49}, Qt::blue},   {{95, 50}, Qt::white},   {{145, 50}, Qt::white}, {{120, 45}, Qt::white},
          {{35, 95}, Qt::green},   {{35, 77}, Qt::white},   {{5, 5}, Qt::white},
      };
      for (const auto& probe : probes) {
        QVERIFY2(near(image.pixel(probe.at), probe.colour),
                 qPrintable(QString("%1 at %2,%3: %4").arg(eps ? "eps" : "ps").arg(probe.at.x()).arg(probe.at.y())
                                .arg(QColor(image.pixel(probe.at)).name())));
        QVERIFY(near(expected.pixel(probe.at), probe.colour));  // the probes themselves are right
      }
      // The dotted line alternates along its length, like Qt's.
      int changes = 0;
      // Dash and gap together are 6 pt, so 176 steps cross about 29 periods with two changes each,
      // some 58 in all. A solid or a missing line gives none.
      for (int x = 12; x < 188; ++x) changes += dark(image.pixel(x, 10)) != dark(image.pixel(x + 1, 10));
      QVERIFY2(changes >= 40, qPrintable(QString::number(changes)));
      // The turned text: left of x = 150 above y = 100, where Qt put it.
      const QRect text_box(141, 15, 15, 90);
      // Glyph outlines come out a little bolder than Qt's hinted text, so
      // compare where the ink is rather than how much.
      const QRect got = dark_extent(image, text_box);
      const QRect want = dark_extent(expected, text_box);
      QVERIFY(want.height() > 60 && want.width() > 6);  // upright text would be wide and short
      // Compares the four edges one by one, so text of the right size in the wrong place fails
      // too.
      for (const auto& [a, b] : {std::pair{got.left(), want.left()}, {got.right(), want.right()},
                                 {got.top(), want.top()}, {got.bottom(), want.bottom()}}) {
        QVERIFY2(std::abs(a - b) <= 1, qPrintable(QString("text extent %1,%2 %3x%4 vs %5,%6 %7x%8")
                                                     .arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())
                                                     .arg(want.x()).arg(want.y()).arg(want.width()).arg(want.height())));
      }
      // Overall only edge pixels may differ.
      int differing = 0;
      for (int y = 0; y < 120; ++y) {
        // The wide tolerance lets smoothing differ and counts pixels whose colour is plainly
        // another one.
        for (int x = 0; x < 201; ++x) differing += !near(image.pixel(x, y), expected.pixel(x, y), 100);
      }
      // The limit is 2 percent of the 24120 pixels, that is 482.
      QVERIFY2(differing < 201 * 120 / 50, qPrintable(QString::number(differing)));
    }
  }

  void pgf_typesets_like_qt() {
    if (QStandardPaths::findExecutable("pdflatex").isEmpty() || ghostscript().isEmpty()) {
      QSKIP("pdflatex or gs not installed");
    }
    const QImage image = typeset(render(VectorFormat::PGF, page, paint_scene), page);
    // Once both programs have been found, a null image is a failure and not a reason to skip.
    QVERIFY(!image.isNull());
    // TeX points are 1/72.27 in, a hair smaller than the picture's: probes
    // stay clear of edges by more than that.
    const struct {
      QPoint at;
      QColor colour;
    } probes[] = {{{50, 50}, Qt::red},    {{22, 32}, Qt::red},     {{17, 50}, Qt::white}, {{83, 50}, Qt::white},
                  {{120, 50}, Qt::blue},  {{95, 50}, Qt::white},   {{145, 50}, Qt::white}, {{35, 95}, Qt::green},
                  {{35, 77}, Qt::white},  {{5, 30}, Qt::white}};
    for (const auto& probe : probes) {
      QVERIFY2(near(image.pixel(probe.at), probe.colour),
               qPrintable(QString("%1,%2: %3").arg(probe.at.x()).arg(probe.at.y()).arg(QColor(image.pixel(probe.at)).name())));
    }
    // LaTeX sets the label in its own font, so only its place and direction
    // are compared: upright along x = 150, centred where Qt's text is centred.
    const VectorPaintDevice device_for_metrics(VectorFormat::PGF, page);
    const double half = QFontMetricsF(QFont("DejaVu Sans", 12), &device_for_metrics).horizontalAdvance("Label_1 & 50%") / 2;
    // The box starts right of the clip square's edge at 140 and below the dotted line at y = 10,
    // so the label is the only ink inside.
    const QRect text = dark_extent(image, QRect(141, 12, 15, 93));
    // Image y counts downwards, so the middle of the text lies at 100 - half. The 4 pixels allow
    // for LaTeX's font, whose ink is spread differently from Qt's.
    QVERIFY2(text.height() > 60 && text.right() <= 154 && std::abs(text.center().y() - (100 - half)) <= 4,
             qPrintable(QString("%1,%2 %3x%4").arg(text.x()).arg(text.y()).arg(text.width()).arg(text.height())));

    // A real plot with axis labels, tick numbers and a legend typesets too.
    QCustomPlot plot;
    plot.resize(300, 200);
    plot.addGraph()->setData({0.0, 1.0, 2.0}, {1e-6, 2.5, 0.8});
    // Braces, underscore, percent and ampersand would each upset LaTeX if they came through
    // unescaped, and pdflatex would halt or set something else.
    plot.graph(0)->setName("n_{ring} 100% & \u03B1");
    plot.xAxis->setLabel("r (\u00C5)");
    plot.yAxis->setLabel("g(r) [\u00C5\u207B\u00B9]");
    plot.legend->setVisible(true);
    plot.rescaleAxes();
    plot.replot();
    VectorPaintDevice device(VectorFormat::PGF, QSizeF(300, 200));
    QCPPainter painter(&device);
    plot.toPainter(&painter, 300, 200);
    painter.end();
    QVERIFY(!typeset(device.data(), QSizeF(300, 200)).isNull());
  }

  void images() {
    // Four pixels with one colour each, the last fully transparent. Drawn over 40 x 40 pt, each
    // pixel covers 20 x 20 pt.
    QImage tiles(2, 2, QImage::Format_ARGB32);
    tiles.setPixel(0, 0, qRgba(255, 0, 0, 255));
    tiles.setPixel(1, 0, qRgba(0, 255, 0, 255));
    tiles.setPixel(0, 1, qRgba(0, 0, 255, 255));
    tiles.setPixel(1, 1, qRgba(0, 0, 0, 0));
    const Paint paint = [&](QPainter& p) {
      p.drawImage(QRectF(10, 10, 40, 40), tiles);
      // The source rectangle picks the red pixel alone and stretches it over 60..80 by 10..30.
      p.drawPixmap(QRectF(60, 10, 20, 20), QPixmap::fromImage(tiles), QRectF(0, 0, 1, 1));
    };
    const QSizeF size(100, 60);
    // PGF: one filled cell per pixel that shows, placed by hand: the red cell
    // spans 10..30 pt, flipped to 50..30 pt.
    const QString pgf = QString::fromUtf8(render(VectorFormat::PGF, size, paint));
    // Three visible pixels of the image and one of the pixmap; the transparent pixel leaves no
    // cell.
    QCOMPARE(pgf.count("\\pgfusepath{fill}"), 4);
    QVERIFY(pgf.contains("\\pgfpathmoveto{\\pgfqpoint{10.000pt}{50.000pt}}%\n"
                         "\\pgfpathlineto{\\pgfqpoint{30.000pt}{50.000pt}}%\n"
                         "\\pgfpathlineto{\\pgfqpoint{30.000pt}{30.000pt}}%\n"
                         "\\pgfpathlineto{\\pgfqpoint{10.000pt}{30.000pt}}%\n\\pgfpathclose"));
    // Placed after the PGF checks, so these run on machines without Ghostscript as well.
    if (ghostscript().isEmpty()) QSKIP("gs not installed");
    const QImage image = rasterise(render(VectorFormat::PS, size, paint), false);
    QVERIFY(!image.isNull());
    const struct {
      QPoint at;
      QColor colour;
    } probes[] = {{{20, 20}, Qt::red},  {{40, 20}, Qt::green},  {{20, 40}, Qt::blue},
                  {{40, 40}, Qt::white}, {{70, 20}, Qt::red},   {{85, 20}, Qt::white}};
    for (const auto& probe : probes) {
      QVERIFY2(near(image.pixel(probe.at), probe.colour),
               qPrintable(QString("%1,%2: %3").arg(probe.at.x()).arg(probe.at.y()).arg(QColor(image.pixel(probe.at)).name())));
    }
  }

  void large_pgf_images_are_coarsened() {
    // 300000 pixels would give as many filled paths if each became a cell. Neighbours in a row
    // differ in colour, so merging equal cells could not bring the number down.
    QImage ramp(1000, 300, QImage::Format_ARGB32);
    for (int y = 0; y < ramp.height(); ++y) {
      for (int x = 0; x < ramp.width(); ++x) ramp.setPixel(x, y, qRgb(x % 256, y % 256, 0));
    }
    const QString pgf = QString::fromUtf8(render(VectorFormat::PGF, QSizeF(100, 100), [&](QPainter& p) {
      p.drawImage(QRectF(0, 0, 100, 100), ramp);
    }));
    const qsizetype cells = pgf.count("\\pgfusepath{fill}");
    // An image that was dropped altogether would pass the upper limit, so at least one cell is
    // required.
    QVERIFY(cells > 0);
    QVERIFY(cells <= PgfEngine::max_image_cells * PgfEngine::max_image_cells);
  }

  void real_plot_goes_through() {
    QCustomPlot plot;
    plot.resize(400, 300);
    QCPGraph* graph = plot.addGraph();
    graph->setName("Si-O pairs");
    graph->setData({0.0, 1.0, 2.0, 3.0}, {0.0, 2.5, 0.8, 1.1});
    graph->setPen(QPen(Qt::darkBlue, 1.5));
    plot.xAxis->setLabel("r (\u00C5)");
    plot.yAxis->setLabel("g(r)");
    plot.xAxis->setRange(0, 3);
    plot.yAxis->setRange(0, 3);
    plot.legend->setVisible(true);
    plot.replot();
    for (const VectorFormat format : {VectorFormat::PS, VectorFormat::EPS, VectorFormat::PGF}) {
      VectorPaintDevice device(format, QSizeF(400, 300));
      QCPPainter painter(&device);
      plot.toPainter(&painter, 400, 300);
      painter.end();
      const QString text = QString::fromUtf8(device.data());
      if (format == VectorFormat::PGF) {
        QVERIFY(text.contains("\\pgfusepath{stroke}"));
        QVERIFY(text.contains("\\pgfusepath{clip}"));  // the axis rect
        // The axis label "r (Å)" must arrive as one run of text with its special letter escaped.
        QVERIFY(text.contains("selectfont r (\\AA{})}"));
        // The y axis label is turned, so rotation and text have to stand on the same line.
        QVERIFY(text.contains(QRegularExpression(R"(rotate=90\.000\][^\n]*selectfont g\(r\)\})")));
        QVERIFY(text.contains("selectfont Si-O pairs}"));
        QVERIFY(!text.contains(exponent_number));
        check_pgf_nesting(device.data());
      } else {
        QVERIFY(text.contains("\nS\n"));
        QVERIFY(text.contains("\nf\n"));  // glyph outlines
        QVERIFY(text.endsWith("%%EOF\n"));
        // A plain condition rather than QSKIP, which would leave the test and drop the PGF round
        // that comes last.
        if (!ghostscript().isEmpty()) {
          const QImage image = rasterise(device.data(), format == VectorFormat::EPS);
          // Also catches a failed rendering: a null image has size 0 x 0.
          QCOMPARE(image.size(), QSize(400, 300));
          // Qt draws the same plot; the two differ only along edges.
          QImage expected(400, 300, QImage::Format_RGB32);
          // The same 72 dpi as in reference(), which can't be used here because toPainter wants a
          // QCPPainter.
          expected.setDotsPerMeterX(2835);
          expected.setDotsPerMeterY(2835);
          expected.fill(Qt::white);
          QCPPainter qt_painter(&expected);
          plot.toPainter(&qt_painter, 400, 300);
          qt_painter.end();
          int differing = 0;
          int ink = 0;
          for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 400; ++x) {
              differing += !near(image.pixel(x, y), expected.pixel(x, y), 100);
              ink += dark(image.pixel(x, y));
            }
          }
          // A plot is mostly white, so an almost empty rendering might stay under the limit of
          // differing pixels. This asks for real ink.
          QVERIFY(ink > 500);
          QVERIFY2(differing < 400 * 300 / 50, qPrintable(QString::number(differing)));
        }
      }
    }
  }

  void written_file_and_failures() {
    QTemporaryDir dir;
    const QString good = dir.filePath("plot.eps");
    write_vector_image(good, VectorFormat::EPS, QSizeF(50, 40), paint_scene);
    QFile file(good);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Comparing bytes works only while the output doesn't change between runs; a creation time in
    // the header would break it.
    QCOMPARE(file.readAll(), render(VectorFormat::EPS, QSizeF(50, 40), paint_scene));
    file.close();

    const QString missing = dir.filePath("no/such/dir/plot.ps");
    QVERIFY_THROWS_EXCEPTION(vitrel::core::FileSystemError,
                             write_vector_image(missing, VectorFormat::PS, QSizeF(50, 40), paint_scene));
    // The failed write must not have created part of the missing path.
    QVERIFY(!QDir(dir.filePath("no")).exists());

    // A painting that fails writes nothing, and an older file stays as it was.
    const QString older = dir.filePath("older.pgf");
    QFile old_file(older);
    QVERIFY(old_file.open(QIODevice::WriteOnly));
    old_file.write("previous");
    old_file.close();
    // The painter draws a line before it throws, so output has already begun when the failure
    // comes.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             write_vector_image(older, VectorFormat::PGF, QSizeF(50, 40), [](QPainter& p) {
                               p.drawLine(0, 0, 10, 10);
                               throw std::runtime_error("painting failed");
                             }));
    QVERIFY(old_file.open(QIODevice::ReadOnly));
    QCOMPARE(old_file.readAll(), QByteArray("previous"));
    // Just plot.eps and older.pgf: neither failure left a partial or temporary file behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, VectorPaintDevice(VectorFormat::PS, QSizeF(0, 10)));
  }
};

// Creates the application object that fonts, pixmaps and the plot widget need before the tests
// run.
QTEST_MAIN(VectorImageTest)
#include "vector_image_test.moc"
