#pragma once
// PostScript and Encapsulated PostScript writer: device coordinates become
// PostScript points with the y axis flipped (PostScript's origin is the lower
// left corner). PostScript has no transparency: colours are blended onto
// white. Text is written as filled glyph outlines so the picture does not
// depend on the fonts of whatever renders it.
#include "gui/plots/export/vector_engine.hpp"

namespace vitrel::gui {

class PostScriptEngine : public VectorPaintEngine {
 public:
  PostScriptEngine(QSizeF size_pt, bool encapsulated);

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
  // Graphics state already in force, so repeated settings are not rewritten.
  struct Written {
    std::optional<QRgb> color;
    std::optional<double> width;
    std::optional<int> cap;
    std::optional<int> join;
    std::optional<double> miter_limit;
    std::optional<std::vector<double>> dashes;
    std::optional<double> dash_offset;
  };

  void write_path(const QPainterPath& device_path);
  static std::string color_operator(const QColor& color);
  void set_color(const QColor& color);
  void set_stroke(const StrokeStyle& stroke);
  double y(double device_y) const { return size_.height() - device_y; }

  bool encapsulated_;
  Written written_;
};

}  // namespace vitrel::gui
