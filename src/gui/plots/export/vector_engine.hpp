#pragma once
// Shared half of the PostScript and PGF paint engines: it follows the painter's
// state (pen, brush, opacity, transform, clip), turns every primitive into a
// path in device coordinates (points, y down) and hands paths, text and images
// to the format's writer. Writers only have to spell things out.
#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QSizeF>
#include <QTransform>

#include <optional>
#include <string>
#include <vector>

namespace vitrel::gui {

class VectorPaintEngine : public QPaintEngine {
 public:
  explicit VectorPaintEngine(QSizeF size_pt);
  ~VectorPaintEngine() override;

  bool begin(QPaintDevice* device) override;
  bool end() override;
  void updateState(const QPaintEngineState& state) override;

  void drawPath(const QPainterPath& path) override;
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
  void drawLines(const QLineF* lines, int count) override;
  void drawRects(const QRectF* rects, int count) override;
  void drawEllipse(const QRectF& rect) override;
  void drawPoints(const QPointF* points, int count) override;
  void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override;
  void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                 Qt::ImageConversionFlags flags) override;
  void drawTextItem(const QPointF& origin, const QTextItem& item) override;
  Type type() const override { return QPaintEngine::User; }

  // The finished file; empty until the painter has ended.
  const std::string& output() const { return finished_; }

 protected:
  // A stroke in device units; `dashes` empty for a solid line.
  struct StrokeStyle {
    QColor color;
    double width = 1.0;
    Qt::PenCapStyle cap = Qt::SquareCap;
    Qt::PenJoinStyle join = Qt::BevelJoin;
    double miter_limit = 2.0;  // the painter's: in pen widths from the join point
    std::vector<double> dashes;
    double dash_offset = 0.0;
  };

  virtual void write_header() = 0;
  virtual void write_footer() = 0;
  // Opens a scope clipped to `device_path`; `end_clip` closes it.
  virtual void begin_clip(const QPainterPath& device_path) = 0;
  virtual void end_clip() = 0;
  // Fills (with the path's fill rule) and/or strokes a device path. At least
  // one of the two is present.
  virtual void draw_device_path(const QPainterPath& device_path, const StrokeStyle* stroke,
                                const std::optional<QColor>& fill) = 0;
  // Text whose baseline starts at `origin` in logical coordinates.
  virtual void draw_text(const QPointF& origin, const QTextItem& item, const QTransform& to_device,
                         const QColor& color) = 0;
  // An image (ARGB32, not premultiplied, painter opacity applied) whose pixel
  // (u, v) corner lands at `pixel_to_device.map(u, v)`.
  virtual void draw_device_image(const QImage& image, const QTransform& pixel_to_device) = 0;

  // Walks a path: move, line, cubic curve, and close for a subpath ending at
  // its start (the line back to the start is then left to the close).
  template <class Move, class Line, class Curve, class Close>
  static void walk_path(const QPainterPath& path, Move move, Line line, Curve curve, Close close);

  // Pen width scale of the device transform (for non-cosmetic pens).
  static double transform_scale(const QTransform& transform);
  // Fixed three-decimal text, never exponent form ("-0.000" is written "0.000",
  // a value that is not finite "0.000").
  static std::string fixed(double value);

  QSizeF size_;
  std::string out_;  // the file being written

 private:
  void draw_shape(const QPainterPath& logical_path, bool fillable);
  void sync_clip();
  std::optional<StrokeStyle> stroke_style() const;
  std::optional<QColor> fill_color() const;

  QPen pen_;
  QBrush brush_;
  double opacity_ = 1.0;
  QTransform transform_;
  std::optional<QPainterPath> clip_;  // device coordinates, while a clip scope is open
  std::string finished_;
};

template <class Move, class Line, class Curve, class Close>
void VectorPaintEngine::walk_path(const QPainterPath& path, Move move, Line line, Curve curve, Close close) {
  const int n = path.elementCount();
  QPointF start;
  QPointF last;
  int subpath_elements = 0;
  auto finish_subpath = [&] {
    if (subpath_elements > 1 && last == start) close();
    subpath_elements = 0;
  };
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement:
        finish_subpath();
        start = last = QPointF(e.x, e.y);
        move(start);
        subpath_elements = 1;
        break;
      case QPainterPath::LineToElement: {
        last = QPointF(e.x, e.y);
        // The line back to the start of a closed subpath is the close itself.
        const bool subpath_ends = i + 1 == n || path.elementAt(i + 1).type == QPainterPath::MoveToElement;
        if (!(subpath_ends && subpath_elements > 1 && last == start)) line(last);
        ++subpath_elements;
        break;
      }
      case QPainterPath::CurveToElement:
        if (i + 2 < n) {
          const QPainterPath::Element c2 = path.elementAt(i + 1);
          const QPainterPath::Element end = path.elementAt(i + 2);
          last = QPointF(end.x, end.y);
          curve(QPointF(e.x, e.y), QPointF(c2.x, c2.y), last);
          ++subpath_elements;
          i += 2;
        }
        break;
      case QPainterPath::CurveToDataElement:
        break;  // consumed with its curve
    }
  }
  finish_subpath();
}

}  // namespace vitrel::gui
