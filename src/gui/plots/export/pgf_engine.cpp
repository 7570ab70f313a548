/*
 * Turns painted paths, text and images into PGF commands appended to one output string, with
 * coordinates in points counted from the bottom left. Colours, line settings and opacities are
 * written only when they differ from the last ones written, which written_ records. That record
 * has to be cleared whenever TeX forgets the settings, as at the start of a picture and at the end
 * of a clip scope. Images become filled rectangles and take the same route as other shapes.
 */
#include "gui/plots/export/pgf_engine.hpp"

#include <QFontMetricsF>
#include <QTextItem>

#include <fmt/format.h>

#include <cmath>
#include <numbers>

namespace vitrel::gui {

namespace {

// TeX dimensions stop at 16383.99pt; far-off points only occur on paths that
// are clipped away anyway.
double tex_dimension(double value) { return std::clamp(value, -16000.0, 16000.0); }

// The rgb model takes fractions: 255, 128, 0 becomes 1.000,0.502,0.000. Alpha is left out because
// opacity has its own commands.
std::string rgb(const QColor& c) {
  return fmt::format("{:.3f},{:.3f},{:.3f}", c.redF(), c.greenF(), c.blueF());
}

// Indexed by the distance from U+03B1, so the order must follow Unicode, with final sigma between
// rho and sigma. The null at index 14 is omicron.
const char* greek_lower[] = {"alpha", "beta",  "gamma",   "delta", "epsilon", "zeta",    "eta",
                             "theta", "iota",  "kappa",   "lambda", "mu",     "nu",      "xi",
                             nullptr, "pi",    "rho",     "varsigma", "sigma", "tau",    "upsilon",
                             "phi",   "chi",   "psi",     "omega"};
// Capitals without a command of their own are Latin letters.
const char* greek_upper[] = {"A",      "B",     "\\Gamma", "\\Delta", "E",      "Z",       "H",
                             "\\Theta", "I",    "K",       "\\Lambda", "M",     "N",       "\\Xi",
                             "O",      "\\Pi",  "P",       nullptr,   "\\Sigma", "T",      "\\Upsilon",
                             "\\Phi",  "X",     "\\Psi",   "\\Omega"};

}  // namespace

std::string latex_escape(const QString& text) {
  std::string out;
  // Whole code points, not UTF-16 units, so characters stored as surrogate pairs stay in one
  // piece.
  for (const char32_t c : text.toUcs4()) {
    switch (c) {
      // The closing {} ends the command name; without it TeX would swallow a space that follows.
      case '\\': out += "\\textbackslash{}"; continue;
      case '{': out += "\\{"; continue;
      case '}': out += "\\}"; continue;
      case '$': out += "\\$"; continue;
      case '&': out += "\\&"; continue;
      case '#': out += "\\#"; continue;
      case '%': out += "\\%"; continue;
      case '_': out += "\\_"; continue;
      case '^': out += "\\^{}"; continue;
      case '~': out += "\\textasciitilde{}"; continue;
      // In TeX's traditional text font encoding these three characters print as other glyphs, so
      // they need commands.
      case '<': out += "\\textless{}"; continue;
      case '>': out += "\\textgreater{}"; continue;
      case '|': out += "\\textbar{}"; continue;
      // \ensuremath lets the symbol work both in running text and inside math.
      case U'\u00B0': out += "\\ensuremath{^\\circ}"; continue;
      case U'\u00B1': out += "\\ensuremath{\\pm}"; continue;
      case U'\u00B2': out += "\\ensuremath{^2}"; continue;
      case U'\u00B3': out += "\\ensuremath{^3}"; continue;
      case U'\u00B5': out += "\\ensuremath{\\mu}"; continue;
      case U'\u00B7': out += "\\ensuremath{\\cdot}"; continue;
      case U'\u00D7': out += "\\ensuremath{\\times}"; continue;
      case U'\u00C5': out += "\\AA{}"; continue;
      case U'\u212B': out += "\\AA{}"; continue;
      case U'\u00B9': out += "\\ensuremath{^1}"; continue;
      case U'\u2070': out += "\\ensuremath{^0}"; continue;
      case U'\u207A': out += "\\ensuremath{^+}"; continue;
      case U'\u207B': out += "\\ensuremath{^-}"; continue;
      case U'\u2212': out += "\\ensuremath{-}"; continue;
      default: break;
    }
    // Superscripts 0 to 3 lie elsewhere in Unicode and are handled in the switch. U+2076 gives '4'
    // + 2, so \ensuremath{^6}.
    if (c >= U'\u2074' && c <= U'\u2079') {
      out += fmt::format("\\ensuremath{{^{}}}", char('4' + (c - U'\u2074')));
      continue;
    }
    if (c >= U'\u2080' && c <= U'\u2089') {
      out += fmt::format("\\ensuremath{{_{}}}", char('0' + (c - U'\u2080')));
      continue;
    }
    if (c >= U'\u03B1' && c <= U'\u03C9') {
      const char* name = greek_lower[c - U'\u03B1'];
      out += name ? fmt::format("\\ensuremath{{\\{}}}", name) : std::string("o");  // omicron is an o
    } else if (c >= U'\u0391' && c <= U'\u03A9' && greek_upper[c - U'\u0391']) {
      // The null entry, at the unassigned U+03A2, fails the condition above and so cannot reach
      // this lookup.
      const char* name = greek_upper[c - U'\u0391'];
      out += name[0] == '\\' ? fmt::format("\\ensuremath{{{}}}", name) : std::string(name);
    } else if (c < 0x20 || c == 0x7F) {
      out += ' ';  // control characters have no place in a label
    } else {
      // Everything else passes through as UTF-8, so the document's fonts and input encoding have
      // to cover it.
      out += QString::fromUcs4(&c, 1).toStdString();
    }
  }
  return out;
}

PgfEngine::PgfEngine(QSizeF size_pt) : VectorPaintEngine(size_pt) {}

// On a picture 300 pt high, device y = 20 becomes 280. The limit is applied after the flip, to the
// number TeX will read.
std::string PgfEngine::point(QPointF device) const {
  return fmt::format("\\pgfqpoint{{{}pt}}{{{}pt}}", fixed(tex_dimension(device.x())),
                     fixed(tex_dimension(size_.height() - device.y())));
}

void PgfEngine::write_header() {
  // Nothing counts as set in a new picture, so the first use of each setting is written out.
  written_ = Written{};
  out_ +=
      "%% Creator: VITREL\n"
      "%% A PGF picture. Use it in a LaTeX document that loads the pgf package:\n"
      "%%   \\usepackage{pgf}\n"
      "%%   ...\n"
      "%%   \\input{<this file>}\n"
      "%% Text is typeset by LaTeX in the document's fonts.\n";
  // The group keeps colour definitions local to the picture. The % at the line ends stops newlines
  // from becoming spaces in the document.
  out_ += "\\begingroup%\n";
  out_ += "\\begin{pgfpicture}%\n";
  out_ += fmt::format("\\pgfpathrectangle{{\\pgfpointorigin}}{{\\pgfqpoint{{{}pt}}{{{}pt}}}}%\n",
                      fixed(size_.width()), fixed(size_.height()));
  // The page rectangle fixes the picture's size whatever is drawn later, and cuts off what lies
  // outside.
  out_ += "\\pgfusepath{use as bounding box, clip}%\n";
}

void PgfEngine::write_footer() {
  out_ += "\\end{pgfpicture}%\n";
  out_ += "\\endgroup%\n";
}

// Only builds the path. The caller must follow it with \pgfusepath, which decides whether it is
// stroked, filled or used as a clip.
void PgfEngine::write_path(const QPainterPath& p) {
  walk_path(
      p, [&](QPointF a) { out_ += fmt::format("\\pgfpathmoveto{{{}}}%\n", point(a)); },
      [&](QPointF a) { out_ += fmt::format("\\pgfpathlineto{{{}}}%\n", point(a)); },
      [&](QPointF c1, QPointF c2, QPointF a) {
        out_ += fmt::format("\\pgfpathcurveto{{{}}}{{{}}}{{{}}}%\n", point(c1), point(c2), point(a));
      },
      [&] { out_ += "\\pgfpathclose%\n"; });
}

// The scope opens first, so that the clip and the fill rule both end with it. It inherits the
// settings in force, which is why written_ stays valid here. end_clip() has to close it.
void PgfEngine::begin_clip(const QPainterPath& device_path) {
  out_ += "\\begin{pgfscope}%\n";
  set_fill_rule(device_path.fillRule());
  write_path(device_path);
  out_ += "\\pgfusepath{clip}%\n";
}

void PgfEngine::end_clip() {
  out_ += "\\end{pgfscope}%\n";
  // The whole record is dropped rather than put back to its state before the scope; the cost is a
  // few repeated commands.
  written_ = Written{};  // settings made inside the scope end with it
}

void PgfEngine::set_fill_rule(Qt::FillRule rule) {
  if (written_.fill_rule == rule) return;
  written_.fill_rule = rule;
  out_ += rule == Qt::OddEvenFill ? "\\pgfseteorule%\n" : "\\pgfsetnonzerorule%\n";
}

void PgfEngine::set_fill(const QColor& color) {
  // rgb() ignores alpha, so going from opaque to half-transparent red writes the opacity command
  // alone.
  const QRgb opaque = color.rgb();
  if (written_.fill_color != opaque) {
    written_.fill_color = opaque;
    out_ += fmt::format("\\definecolor{{currentfill}}{{rgb}}{{{}}}%\n\\pgfsetfillcolor{{currentfill}}%\n",
                        rgb(color));
  }
  if (written_.fill_alpha != color.alpha()) {
    written_.fill_alpha = color.alpha();
    out_ += fmt::format("\\pgfsetfillopacity{{{}}}%\n", fixed(color.alphaF()));
  }
}

// Settings are compared one by one, so a plot with many lines in one style writes that style once
// per scope.
void PgfEngine::set_stroke(const StrokeStyle& s) {
  const QRgb opaque = s.color.rgb();
  if (written_.stroke_color != opaque) {
    written_.stroke_color = opaque;
    out_ += fmt::format("\\definecolor{{currentstroke}}{{rgb}}{{{}}}%\n\\pgfsetstrokecolor{{currentstroke}}%\n",
                        rgb(s.color));
  }
  if (written_.stroke_alpha != s.color.alpha()) {
    written_.stroke_alpha = s.color.alpha();
    out_ += fmt::format("\\pgfsetstrokeopacity{{{}}}%\n", fixed(s.color.alphaF()));
  }
  if (written_.width != s.width) {
    written_.width = s.width;
    out_ += fmt::format("\\pgfsetlinewidth{{{}pt}}%\n", fixed(s.width));
  }
  // PGF's rect cap is Qt's square cap.
  if (written_.cap != s.cap) {
    written_.cap = s.cap;
    out_ += s.cap == Qt::FlatCap    ? "\\pgfsetbuttcap%\n"
            : s.cap == Qt::RoundCap ? "\\pgfsetroundcap%\n"
                                    : "\\pgfsetrectcap%\n";
  }
  // The last case takes both of Qt's miter styles.
  if (written_.join != s.join) {
    written_.join = s.join;
    out_ += s.join == Qt::RoundJoin   ? "\\pgfsetroundjoin%\n"
            : s.join == Qt::BevelJoin ? "\\pgfsetbeveljoin%\n"
                                      : "\\pgfsetmiterjoin%\n";
  }
  // Same conversion as for PostScript: PGF's limit is miter length over width.
  if (const double limit = std::max(1.0, 2.0 * s.miter_limit); written_.miter_limit != limit) {
    // Qt counts the limit in pen widths from the corner, hence the doubling: 2 becomes 4. Values
    // below 1 are raised to 1, the lowest that PDF and PostScript accept.
    written_.miter_limit = limit;
    out_ += fmt::format("\\pgfsetmiterlimit{{{}}}%\n", fixed(limit));
  }
  // The pattern and its offset share one command, so a change in either writes both. An empty list
  // writes an empty pattern, which brings back solid lines after dashed ones.
  if (written_.dashes != s.dashes || written_.dash_offset != s.dash_offset) {
    written_.dashes = s.dashes;
    written_.dash_offset = s.dash_offset;
    std::string pattern;
    for (double dash : s.dashes) pattern += fmt::format("{{{}pt}}", fixed(dash));
    out_ += fmt::format("\\pgfsetdash{{{}}}{{{}pt}}%\n", pattern, fixed(s.dash_offset));
  }
}

// Settings go out before the path, so nothing stands between building it and using it. The caller
// must ask for a stroke, a fill or both, as the last case takes a missing fill to mean a stroke.
void PgfEngine::draw_device_path(const QPainterPath& device_path, const StrokeStyle* stroke,
                                 const std::optional<QColor>& fill) {
  if (fill) {
    set_fill(*fill);
    set_fill_rule(device_path.fillRule());
  }
  if (stroke) set_stroke(*stroke);
  write_path(device_path);
  out_ += fill && stroke ? "\\pgfusepath{stroke,fill}%\n" : fill ? "\\pgfusepath{fill}%\n" : "\\pgfusepath{stroke}%\n";
}

void PgfEngine::draw_text(const QPointF& origin, const QTextItem& item, const QTransform& to_device,
                          const QColor& color) {
  const QFont font = item.font();
  const double scale = transform_scale(to_device);
  // Qt reports a point size of -1 for fonts sized in pixels; their pixel size is used instead. A
  // size of 12 under a scale of 0.5 is typeset at 6 pt.
  const double size = (font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize())) * scale;
  // Written as a negation so that NaN is dropped along with zero and negative sizes.
  if (!(size > 0)) return;
  // Anchored at the middle of the baseline: LaTeX's font is not Qt's, and a
  // centre anchor keeps centred labels centred and halves any other offset.
  const double advance = QFontMetricsF(font).horizontalAdvance(item.text());
  const QPointF at = to_device.map(origin + QPointF(advance / 2, 0));
  // Clamping would let NaN through, and TeX cannot read it as a length.
  if (!std::isfinite(at.x()) || !std::isfinite(at.y())) return;
  // Device y points down, PGF's up: a turn of a degrees becomes -a.
  const double angle = -std::atan2(to_device.m12(), to_device.m11()) * 180.0 / std::numbers::pi;

  const QString family = font.family().toLower();
  const char* shape_family = "\\sffamily";
  // Monospace is tested first, so a name with both "sans" and "mono" gets the typewriter family.
  // The check for "sans" keeps "Sans Serif" from being taken as a serif font.
  if (font.styleHint() == QFont::Monospace || font.styleHint() == QFont::TypeWriter || family.contains("mono") ||
      family.contains("courier")) {
    shape_family = "\\ttfamily";
  } else if (font.styleHint() == QFont::Serif || family.contains("times") ||
             (family.contains("serif") && !family.contains("sans"))) {
    shape_family = "\\rmfamily";
  }
  std::string style = shape_family;
  if (font.weight() >= QFont::DemiBold) style += "\\bfseries";
  if (font.italic()) style += "\\itshape";

  // \pgftext follows the fill opacity, so the value is shared with set_fill() through the same
  // record.
  if (written_.fill_alpha != color.alpha()) {
    written_.fill_alpha = color.alpha();
    out_ += fmt::format("\\pgfsetfillopacity{{{}}}%\n", fixed(color.alphaF()));
  }
  // A colour name of its own leaves currentfill, and the record of it, untouched.
  out_ += fmt::format("\\definecolor{{textcolor}}{{rgb}}{{{}}}%\n", rgb(color));
  // "base" puts the baseline at y; with no left or right option the text is centred on x.
  std::string options = fmt::format("x={}pt,y={}pt,base", fixed(tex_dimension(at.x())),
                                    fixed(tex_dimension(size_.height() - at.y())));
  // Rounding in the transform can leave a minute angle on level text, which is ignored.
  if (std::abs(angle) >= 0.0005) options += fmt::format(",rotate={}", fixed(angle));
  out_ += fmt::format("\\pgftext[{}]{{\\color{{textcolor}}{}\\fontsize{{{}}}{{{}}}\\selectfont {}}}%\n", options,
                      style, fixed(size), fixed(size * 1.2), latex_escape(item.text()));
}

void PgfEngine::draw_device_image(const QImage& image, const QTransform& pixel_to_device) {
  QImage cells = image;
  // Each side is limited separately: 1000 x 50 pixels become 128 x 50 cells.
  if (image.width() > max_image_cells || image.height() > max_image_cells) {
    // Premultiplied pixels keep the hidden colour of transparent ones from bleeding into their
    // neighbours when averaged. The result goes back to plain ARGB for the loop below.
    cells = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                .scaled(std::min(image.width(), max_image_cells), std::min(image.height(), max_image_cells),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
  }
  // Stretches the cells back over the source pixels: 1000 pixels in 128 cells make each 7.8125
  // wide. The scaling stands on the left because QTransform products apply from left to right.
  const QTransform cell_to_device =
      QTransform::fromScale(double(image.width()) / cells.width(), double(image.height()) / cells.height()) *
      pixel_to_device;
  // One filled rectangle per run of equal pixels in a row.
  for (int v = 0; v < cells.height(); ++v) {
    // Rows are read as QRgb, so an image small enough to skip the scaling has to arrive with
    // 32-bit, non-premultiplied pixels.
    const auto* row = reinterpret_cast<const QRgb*>(cells.constScanLine(v));
    for (int u = 0; u < cells.width();) {
      int end = u + 1;
      while (end < cells.width() && row[end] == row[u]) ++end;
      // Fully transparent runs write nothing, which keeps the file smaller.
      if (qAlpha(row[u]) > 0) {
        QPainterPath cell;
        cell.addRect(QRectF(u, v, end - u, 1));
        draw_device_path(cell_to_device.map(cell), nullptr, QColor::fromRgba(row[u]));
      }
      u = end;
    }
  }
}

}  // namespace vitrel::gui
