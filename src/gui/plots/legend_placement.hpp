#pragma once
// Where a plot's legend hides the least: each corner of the axes is scored
// by how much of the drawn curves (their length) and bars (their area) the
// legend's box would cover there; the lowest score wins. All in pixels.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

namespace vitrel::gui {

// In order of preference when scores tie.
enum class Corner { TopRight, TopLeft, BottomRight, BottomLeft };

struct PlotShapes {
  std::vector<std::vector<QPointF>> curves;  // polylines
  std::vector<QRectF> bars;
};

// The legend's box in that corner of the axes, `margin` pixels inside.
QRectF legend_box(Corner corner, const QRectF& axes, const QSizeF& legend, double margin);
// Curve length plus bar area per box height covered by the box.
double covered(const PlotShapes& shapes, const QRectF& box);
Corner emptiest_corner(const PlotShapes& shapes, const QRectF& axes, const QSizeF& legend, double margin);

}  // namespace vitrel::gui
