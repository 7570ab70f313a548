#pragma once
// PGF picture writer: a file to \input in a LaTeX document that loads the pgf
// package. Coordinates are points with the y axis flipped; transparency is
// kept through stroke and fill opacity. Text goes to \pgftext so LaTeX
// typesets it in the document's fonts. Images become rows of filled cells
// (at most `max_image_cells` a side), since a single file cannot carry
// bitmaps that \input understands.
#include "gui/plots/export/vector_engine.hpp"

namespace vitrel::gui {

class PgfEngine : public VectorPaintEngine {
 public:
  explicit PgfEngine(QSizeF size_pt);

  static constexpr int max_image_cells = 128;

 protected:
  void write_header() override;
  void write_footer() override;
  void begin_clip(const QPainterPath& device_path) override;
  void end_clip() override;
  void draw_device_path(const QPainterPath& device_path, const StrokeStyle* stroke,
                        const std::optional<QColor>& fill) override;
  void draw_text(const QPointF& origin, const QTextItem& item, const QTransform& to_device,
                 const QColor& color) override;
  void draw_device_image(const QImage& image, const QTransform& pixel_to_device) override;

 private:
  struct Written {
    std::optional<QRgb> stroke_color;
    std::optional<QRgb> fill_color;
    std::optional<int> stroke_alpha;
    std::optional<int> fill_alpha;
    std::optional<double> width;
    std::optional<Qt::PenCapStyle> cap;
    std::optional<Qt::PenJoinStyle> join;
    std::optional<double> miter_limit;
    std::optional<std::vector<double>> dashes;
    std::optional<double> dash_offset;
    std::optional<Qt::FillRule> fill_rule;
  };

  std::string point(QPointF device) const;
  void write_path(const QPainterPath& device_path);
  void set_fill(const QColor& color);
  void set_stroke(const StrokeStyle& stroke);
  void set_fill_rule(Qt::FillRule rule);

  Written written_;
};

// `text` with the characters LaTeX treats specially escaped, and a few
// symbols common in axis labels (Greek letters, degree, superscript digits,
// the minus sign) written as LaTeX commands that work with any input encoding.
std::string latex_escape(const QString& text);

}  // namespace vitrel::gui
