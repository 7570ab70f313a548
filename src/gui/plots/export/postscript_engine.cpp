/*
 * Writes PostScript text into out_ from the device-space paths, text and images that the base
 * class hands over, flipping y and blending colours onto white on the way. Shapes and glyph
 * outlines meet in draw_device_path, which writes the path, then the graphics state that changed,
 * then the paint operator. The record in written_ must match what the interpreter holds at that
 * point in the text, so any new code that emits gsave or grestore has to keep the two in step. The
 * header opens a dictionary and a saved state that the footer closes in reverse order.
 */
#include "gui/plots/export/postscript_engine.hpp"

#include <QTextItem>

#include <fmt/format.h>

#include <cmath>

namespace vitrel::gui {

namespace {

// Colour channel blended onto white paper.
double on_white(int channel, double alpha) { return (channel * alpha + 255.0 * (1.0 - alpha)) / 255.0; }

// Square caps take the default branch, so 2 is PostScript's projecting square cap.
int ps_cap(Qt::PenCapStyle cap) {
  switch (cap) {
    case Qt::FlatCap: return 0;
    case Qt::RoundCap: return 1;
    default: return 2;
  }
}

// Both of Qt's miter joins take the default branch and become PostScript's join 0.
int ps_join(Qt::PenJoinStyle join) {
  switch (join) {
    case Qt::RoundJoin: return 1;
    case Qt::BevelJoin: return 2;
    default: return 0;
  }
}

}  // namespace

PostScriptEngine::PostScriptEngine(QSizeF size_pt, bool encapsulated)
    : VectorPaintEngine(size_pt), encapsulated_(encapsulated) {}

void PostScriptEngine::write_header() {
  // With every field empty, the first colour and stroke settings are written in full, also when
  // the engine is begun a second time.
  written_ = Written{};
  const double w = size_.width();
  const double h = size_.height();
  out_ += encapsulated_ ? "%!PS-Adobe-3.0 EPSF-3.0\n" : "%!PS-Adobe-3.0\n";
  out_ += "%%Creator: VITREL\n";
  out_ += "%%LanguageLevel: 2\n";
  // This box takes whole numbers and must not cut the page, so sizes round up: 360.2 gives 361.
  // Subtracting 1e-9 keeps floating-point noise just above 360 from becoming 361.
  out_ += fmt::format("%%BoundingBox: 0 0 {} {}\n", long(std::ceil(w - 1e-9)), long(std::ceil(h - 1e-9)));
  out_ += fmt::format("%%HiResBoundingBox: 0.000 0.000 {} {}\n", fixed(w), fixed(h));
  out_ += "%%Pages: 1\n";
  out_ += "%%EndComments\n";
  out_ +=
      "%%BeginProlog\n"
      "/vitreldict 40 dict def\n"
      "vitreldict begin\n"
      "/m {moveto} bind def\n"
      "/l {lineto} bind def\n"
      "/c {curveto} bind def\n"
      "/h {closepath} bind def\n"
      "/n {newpath} bind def\n"
      "/f {fill} bind def\n"
      "/f* {eofill} bind def\n"
      "/S {stroke} bind def\n"
      "/W {clip} bind def\n"
      "/W* {eoclip} bind def\n"
      "/q {gsave} bind def\n"
      "/Q {grestore} bind def\n"
      "/rg {setrgbcolor} bind def\n"
      "/lw {setlinewidth} bind def\n"
      "/lc {setlinecap} bind def\n"
      "/lj {setlinejoin} bind def\n"
      "/ml {setmiterlimit} bind def\n"
      "/d {setdash} bind def\n"
      "end\n"
      "%%EndProlog\n";
  out_ += "%%BeginSetup\n";
  // An EPS picture is placed on somebody else's page and must not change the page device, so only
  // plain PostScript sets the page size.
  if (!encapsulated_) out_ += fmt::format("<< /PageSize [{} {}] >> setpagedevice\n", fixed(w), fixed(h));
  out_ += "%%EndSetup\n";
  out_ += "%%Page: 1 1\n";
  // The short operator names are found only while this dictionary is open. The saved state and the
  // dictionary opened here are matched by Q and end in the footer.
  out_ += "vitreldict begin\n";
  out_ += "q\n";
}

void PostScriptEngine::write_footer() {
  out_ += "Q\n";
  out_ += "end\n";
  out_ += "showpage\n";
  out_ += "%%Trailer\n";
  out_ += "%%EOF\n";
}

// Appends path construction only; the caller must follow with an operator that paints or clears
// the path, or the next shape would be joined to it. On a page 100 points high, device y 30 is
// written as 70.
void PostScriptEngine::write_path(const QPainterPath& p) {
  walk_path(
      p, [&](QPointF a) { out_ += fmt::format("{} {} m\n", fixed(a.x()), fixed(y(a.y()))); },
      [&](QPointF a) { out_ += fmt::format("{} {} l\n", fixed(a.x()), fixed(y(a.y()))); },
      [&](QPointF c1, QPointF c2, QPointF a) {
        out_ += fmt::format("{} {} {} {} {} {} c\n", fixed(c1.x()), fixed(y(c1.y())), fixed(c2.x()),
                            fixed(y(c2.y())), fixed(a.x()), fixed(y(a.y())));
      },
      [&] { out_ += "h\n"; });
}

void PostScriptEngine::begin_clip(const QPainterPath& device_path) {
  out_ += "q\n";
  write_path(device_path);
  // Clipping leaves the current path in place, so n discards it; otherwise the clip outline would
  // be painted along with the next shape.
  out_ += device_path.fillRule() == Qt::OddEvenFill ? "W* n\n" : "W n\n";
  // gsave keeps the state as it was, so what was written still holds.
}

// Forgetting the record, rather than going back to the one from before the scope, costs at most
// some repeated operators.
void PostScriptEngine::end_clip() {
  out_ += "Q\n";
  written_ = Written{};  // grestore: the state inside the scope is gone
}

// Opaque colours pass unchanged. Red at alpha 0.2 keeps its red channel at 1 while green and blue
// become 0.8, giving "1.000 0.800 0.800 rg".
std::string PostScriptEngine::color_operator(const QColor& color) {
  const double a = color.alphaF();
  return fmt::format("{} {} {} rg\n", fixed(on_white(color.red(), a)), fixed(on_white(color.green(), a)),
                     fixed(on_white(color.blue(), a)));
}

void PostScriptEngine::set_color(const QColor& color) {
  const QRgb rgba = color.rgba();
  // The packed value includes alpha, so the same RGB at another opacity counts as a new colour and
  // is blended again.
  if (written_.color == rgba) return;
  written_.color = rgba;
  out_ += color_operator(color);
}

void PostScriptEngine::set_stroke(const StrokeStyle& s) {
  set_color(s.color);
  if (written_.width != s.width) {
    written_.width = s.width;
    out_ += fmt::format("{} lw\n", fixed(s.width));
  }
  if (const int cap = ps_cap(s.cap); written_.cap != cap) {
    written_.cap = cap;
    out_ += fmt::format("{} lc\n", cap);
  }
  if (const int join = ps_join(s.join); written_.join != join) {
    written_.join = join;
    out_ += fmt::format("{} lj\n", join);
  }
  // PostScript's limit is the miter length over the line width; the painter's
  // is the reach from the join point in pen widths, half of that.
  if (const double limit = std::max(1.0, 2.0 * s.miter_limit); written_.miter_limit != limit) {
    // A pen limit of 2 is written as 4. The floor of 1 is there because setmiterlimit rejects
    // anything smaller.
    written_.miter_limit = limit;
    out_ += fmt::format("{} ml\n", fixed(limit));
  }
  // A solid line after a dashed one needs an empty pattern written, "[] 0.000 d", or it would
  // inherit the dashes. Lengths 8 and 4 give "[8.000 4.000] 0.000 d".
  if (written_.dashes != s.dashes || written_.dash_offset != s.dash_offset) {
    written_.dashes = s.dashes;
    written_.dash_offset = s.dash_offset;
    std::string pattern;
    for (double dash : s.dashes) pattern += (pattern.empty() ? "" : " ") + fixed(dash);
    out_ += fmt::format("[{}] {} d\n", pattern, fixed(s.dash_offset));
  }
}

void PostScriptEngine::draw_device_path(const QPainterPath& device_path, const StrokeStyle* stroke,
                                        const std::optional<QColor>& fill) {
  // Colour, width and dash operators leave the current path alone, so the path can be written
  // before the state it is painted with.
  write_path(device_path);
  const char* fill_op = device_path.fillRule() == Qt::OddEvenFill ? "f*" : "f";
  // The fill colour bypasses set_color because Q brings the previous colour back; recording it in
  // written_ would make a later stroke of the same colour skip its operator.
  if (fill && stroke) {
    // Filling consumes the path: fill a saved copy, then stroke the original.
    out_ += fmt::format("q\n{}{}\nQ\n", color_operator(*fill), fill_op);
    set_stroke(*stroke);
    out_ += "S\n";
  } else if (fill) {
    set_color(*fill);
    out_ += fmt::format("{}\n", fill_op);
  } else {
    // Without a fill the stroke must be present, so the pointer is not tested here.
    set_stroke(*stroke);
    out_ += "S\n";
  }
}

void PostScriptEngine::draw_text(const QPointF& origin, const QTextItem& item, const QTransform& to_device,
                                 const QColor& color) {
  QPainterPath outline;
  outline.addText(origin, item.font(), item.text());
  // Text made only of blanks has no contours and writes nothing.
  if (outline.isEmpty()) return;
  outline.setFillRule(Qt::WindingFill);  // glyph contours may overlap
  // The outline is built in logical coordinates and mapped afterwards, so glyphs scale and rotate
  // with the painter.
  draw_device_path(to_device.map(outline), nullptr, color);
}

void PostScriptEngine::draw_device_image(const QImage& image, const QTransform& pixel_to_device) {
  // Pixel space -> device -> PostScript (y flipped).
  const QTransform m = pixel_to_device * QTransform(1, 0, 0, -1, 0, size_.height());
  const int width = image.width();
  const int height = image.height();
  // The matrix change below stays inside this saved state. Nothing recorded in written_ changes
  // within it, so the record still holds after Q.
  out_ += "q\n";
  out_ += fmt::format("[{} {} {} {} {} {}] concat\n", fixed(m.m11()), fixed(m.m12()), fixed(m.m21()),
                      fixed(m.m22()), fixed(m.dx()), fixed(m.dy()));
  // The string holds one row of RGB bytes, 12 for an image 4 pixels wide, and each call of the
  // reading procedure fills it once.
  out_ += fmt::format("/vitrelrow {} string def\n", width * 3);
  // The image's own matrix is the identity because the concat above already places pixel (u, v).
  // The hex digits must follow this line directly, since currentfile reads on from here.
  out_ += fmt::format("{} {} 8 [1 0 0 1 0 0] {{currentfile vitrelrow readhexstring pop}} false 3 colorimage\n",
                      width, height);
  static constexpr char hex[] = "0123456789abcdef";
  int column = 0;
  for (int v = 0; v < height; ++v) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(v));
    for (int u = 0; u < width; ++u) {
      const double a = qAlpha(row[u]) / 255.0;
      for (int channel : {qRed(row[u]), qGreen(row[u]), qBlue(row[u])}) {
        // Images are blended onto white like colours: a black channel at alpha 51 becomes 204 and
        // is written as "cc".
        const int byte = std::clamp(int(std::lround(on_white(channel, a) * 255.0)), 0, 255);
        out_ += hex[byte >> 4];
        out_ += hex[byte & 15];
        // Breaks after 39 bytes, or 78 digits, keep lines short. readhexstring skips line ends, so
        // a break may fall inside a pixel or a row.
        if (++column == 39) {
          out_ += '\n';
          column = 0;
        }
      }
    }
  }
  if (column != 0) out_ += '\n';
  out_ += "Q\n";
}

}  // namespace vitrel::gui
