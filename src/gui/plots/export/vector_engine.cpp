/*
 * Reduces painter calls to device paths, images and text, and drives the writer's virtual methods
 * in a fixed order. begin() resets the state and has the header written; updateState() then keeps
 * copies of the pen, brush, opacity and transform that later drawing calls read. Most primitives
 * build a path and go through draw_shape, while points, images and text have routes of their own;
 * each route calls sync_clip before it writes. end() closes an open clip scope, has the footer
 * written and only then moves the text from out_ to finished_.
 */
#include "gui/plots/export/vector_engine.hpp"

#include <QPainter>
#include <QPixmap>
#include <QTextItem>

#include <fmt/format.h>

#include <cmath>

namespace vitrel::gui {

namespace {

// fixed() prints a value that is not finite as 0.000, which would pull a corner of the shape to
// the page edge, so callers drop such a path whole.
bool finite_path(const QPainterPath& path) {
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) return false;
  }
  return true;
}

// Multiplies rather than replaces: alpha 0.5 under painter opacity 0.5 gives 0.25.
QColor with_opacity(QColor color, double opacity) {
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

// Brushes the writers cannot express become a plain colour: a gradient its
// middle stop, a pattern or texture its brush colour.
QColor brush_color(const QBrush& brush) {
  // The index is half the count, so three stops give the second, and two stops also give the
  // second, which is the end colour.
  if (const QGradient* gradient = brush.gradient(); gradient && !gradient->stops().isEmpty()) {
    const QGradientStops stops = gradient->stops();
    return stops.at(stops.size() / 2).second;
  }
  return brush.color();
}

}  // namespace

// Perspective is not claimed because the code relies on affine transforms: the pen scale comes
// from a determinant, and images are placed by six matrix numbers.
VectorPaintEngine::VectorPaintEngine(QSizeF size_pt)
    : QPaintEngine(PaintEngineFeatures(AllFeatures) & ~PaintEngineFeatures(PerspectiveTransform)), size_(size_pt) {}

VectorPaintEngine::~VectorPaintEngine() = default;

// Clearing both buffers and all tracked state lets one engine serve several painters in turn, and
// leaves output() empty while painting runs.
bool VectorPaintEngine::begin(QPaintDevice*) {
  out_.clear();
  finished_.clear();
  clip_.reset();
  pen_ = QPen();
  brush_ = QBrush();
  opacity_ = 1.0;
  transform_ = QTransform();
  write_header();
  setActive(true);
  return true;
}

bool VectorPaintEngine::end() {
  // The clip scope lies inside the scopes the header opened, so it has to be closed before the
  // footer closes those.
  if (clip_) {
    end_clip();
    clip_.reset();
  }
  write_footer();
  finished_.swap(out_);
  out_.clear();
  setActive(false);
  return true;
}

void VectorPaintEngine::updateState(const QPaintEngineState& state) {
  const DirtyFlags flags = state.state();
  if (flags & DirtyPen) pen_ = state.pen();
  if (flags & DirtyBrush) brush_ = state.brush();
  if (flags & DirtyOpacity) opacity_ = state.opacity();
  if (flags & DirtyTransform) transform_ = state.transform();
  // The clip is read back from the painter before each drawing (sync_clip):
  // after save/restore the painter replays clips piecemeal, and only its
  // combined answer matters.
}

// The square root of the area scale gives one width for uneven scaling: 2 by 8 gives 4. Rotation
// gives 1, and the absolute value covers mirroring.
double VectorPaintEngine::transform_scale(const QTransform& transform) {
  return std::sqrt(std::abs(transform.determinant()));
}

std::string VectorPaintEngine::fixed(double value) {
  if (!std::isfinite(value) || std::abs(value) < 0.0005) return "0.000";
  return fmt::format("{:.3f}", value);
}

// Keeps at most one clip scope open. An unchanged clip writes nothing; a changed one closes the
// old scope before opening the new, so scopes do not nest.
void VectorPaintEngine::sync_clip() {
  std::optional<QPainterPath> wanted;
  if (QPainter* p = painter(); p && p->hasClipping()) {
    // clipPath() answers in the painter's current logical coordinates; mapping it to device space
    // lets it be compared with clip_ after the transform has changed.
    wanted = p->clipPath() * p->combinedTransform();
  }
  if (wanted == clip_) return;
  if (clip_) end_clip();
  clip_ = wanted;
  if (clip_) begin_clip(*clip_);
}

std::optional<VectorPaintEngine::StrokeStyle> VectorPaintEngine::stroke_style() const {
  if (pen_.style() == Qt::NoPen || pen_.brush().style() == Qt::NoBrush) return std::nullopt;
  StrokeStyle s;
  s.color = with_opacity(brush_color(pen_.brush()), opacity_);
  if (s.color.alpha() == 0) return std::nullopt;
  const double w = pen_.widthF();
  // A cosmetic pen ignores the transform, and width 0 is drawn one unit wide. Any other pen is
  // scaled: width 2 under a scale of 3 gives 6.
  if (pen_.isCosmetic()) {
    s.width = w > 0 ? w : 1.0;
  } else {
    s.width = w * transform_scale(transform_);
  }
  s.cap = pen_.capStyle();
  s.join = pen_.joinStyle();
  s.miter_limit = pen_.miterLimit();
  if (pen_.style() != Qt::SolidLine) {
    // Dash lengths are in pen widths; a zero-width pen counts as one unit.
    const double unit = w > 0 ? s.width : 1.0;
    // A pattern of 4 and 2 at device width 1.5 becomes 6 and 3. The floor of 0.001 is the smallest
    // length fixed() can print as non-zero; PostScript rejects a pattern that is all zeros.
    for (qreal d : pen_.dashPattern()) s.dashes.push_back(std::max(d * unit, 0.001));
    s.dash_offset = pen_.dashOffset() * unit;
    // Lengths alternate between on and off, so an odd count would swap the roles at each repeat; 5
    // 3 2 becomes 5 3 2 2.
    if (s.dashes.size() % 2 == 1) s.dashes.push_back(s.dashes.back());
  }
  return s;
}

std::optional<QColor> VectorPaintEngine::fill_color() const {
  if (brush_.style() == Qt::NoBrush) return std::nullopt;
  const QColor c = with_opacity(brush_color(brush_), opacity_);
  // An invisible fill must be left out, not passed on: blended onto white it would cover what lies
  // beneath.
  if (c.alpha() == 0) return std::nullopt;
  return c;
}

void VectorPaintEngine::draw_shape(const QPainterPath& logical_path, bool fillable) {
  if (logical_path.isEmpty()) return;
  const std::optional<StrokeStyle> stroke = stroke_style();
  const std::optional<QColor> fill = fillable ? fill_color() : std::nullopt;
  if (!stroke && !fill) return;
  const QPainterPath device_path = transform_.map(logical_path);
  if (!finite_path(device_path)) return;
  // This may close one scope and open another, so it has to run before any of the shape is
  // written, and it comes after the early returns so that skipped shapes leave the clip alone.
  sync_clip();
  draw_device_path(device_path, stroke ? &*stroke : nullptr, fill);
}

void VectorPaintEngine::drawPath(const QPainterPath& path) { draw_shape(path, true); }

void VectorPaintEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) {
  if (count < 1) return;
  QPainterPath path;
  path.moveTo(points[0]);
  for (int i = 1; i < count; ++i) path.lineTo(points[i]);
  // A polyline stays open and is not filled, even when a brush is set.
  if (mode == PolylineMode) {
    draw_shape(path, false);
    return;
  }
  path.closeSubpath();
  // Convex mode shares the winding rule; for a convex outline both rules fill the same area.
  path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
  draw_shape(path, true);
}

// The segments are gathered into one path and stroked together; with a count of 0 the path is
// empty and draw_shape returns.
void VectorPaintEngine::drawLines(const QLineF* lines, int count) {
  QPainterPath path;
  for (int i = 0; i < count; ++i) {
    path.moveTo(lines[i].p1());
    path.lineTo(lines[i].p2());
  }
  draw_shape(path, false);
}

void VectorPaintEngine::drawRects(const QRectF* rects, int count) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);  // overlapping rectangles fill their union
  for (int i = 0; i < count; ++i) path.addRect(rects[i]);
  draw_shape(path, true);
}

void VectorPaintEngine::drawEllipse(const QRectF& rect) {
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  path.addEllipse(rect);
  draw_shape(path, true);
}

// Only the centres are mapped. The dots are built in device units, so the transform cannot skew
// them, and they are filled with the pen's colour. Width 4 at device point (10, 10) covers 8 to 12
// on both axes.
void VectorPaintEngine::drawPoints(const QPointF* points, int count) {
  const std::optional<StrokeStyle> stroke = stroke_style();
  if (!stroke) return;
  // A point is a dot one pen wide: round for round caps, square otherwise.
  const double half = stroke->width / 2;
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (int i = 0; i < count; ++i) {
    const QPointF c = transform_.map(points[i]);
    const QRectF r(c.x() - half, c.y() - half, 2 * half, 2 * half);
    if (stroke->cap == Qt::RoundCap) {
      path.addEllipse(r);
    } else {
      path.addRect(r);
    }
  }
  if (!finite_path(path)) return;
  sync_clip();
  draw_device_path(path, nullptr, stroke->color);
}

void VectorPaintEngine::drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) {
  drawImage(target, pixmap.toImage(), source, Qt::AutoColor);
}

void VectorPaintEngine::drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                                  Qt::ImageConversionFlags) {
  // A fractional source rectangle grows to whole pixels and is then cut to the image, so copy()
  // does not read outside it.
  const QRect pixels = source.toAlignedRect().intersected(image.rect());
  if (pixels.isEmpty() || target.isEmpty() || image.isNull()) return;
  // The writers read colour and alpha separately, which needs channels that are not premultiplied.
  QImage copy = image.copy(pixels).convertToFormat(QImage::Format_ARGB32);
  if (opacity_ < 1.0) {
    for (int y = 0; y < copy.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
      for (int x = 0; x < copy.width(); ++x) {
        // Opacity goes into the pixels because the writers get no separate value for it: alpha 200
        // at 0.5 becomes 100.
        row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), int(std::lround(qAlpha(row[x]) * opacity_)));
      }
    }
  }
  // Pixel corner (0, 0) lands on the target's top left and the far corner on its bottom right; 50
  // pixels across a target 100 wide give a scale of 2.
  const QTransform pixel_to_logical(target.width() / copy.width(), 0, 0, target.height() / copy.height(),
                                    target.x(), target.y());
  const QTransform pixel_to_device = pixel_to_logical * transform_;
  // One infinite or NaN term makes the whole sum non-finite, so a single test covers all six.
  if (!std::isfinite(pixel_to_device.m11() + pixel_to_device.m12() + pixel_to_device.m21() +
                     pixel_to_device.m22() + pixel_to_device.dx() + pixel_to_device.dy())) {
    return;
  }
  sync_clip();
  draw_device_image(copy, pixel_to_device);
}

void VectorPaintEngine::drawTextItem(const QPointF& origin, const QTextItem& item) {
  if (item.text().isEmpty()) return;
  // Text takes its colour from the pen, not the brush.
  const QColor color = with_opacity(brush_color(pen_.brush()), opacity_);
  if (pen_.style() == Qt::NoPen || color.alpha() == 0) return;
  sync_clip();
  draw_text(origin, item, transform_, color);
}

}  // namespace vitrel::gui
