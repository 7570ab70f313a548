/*
 * Picks the plot corner where a legend hides the least, without keeping anything between calls.
 * emptiest_corner builds one candidate box per corner with legend_box, has covered score it and
 * keeps the lowest score. Curves add the length of their clipped segments and bars their overlap
 * area divided by the box height, so both parts are lengths in pixels and can be summed. As usual
 * in Qt, y grows downwards, so top() is the smaller y.
 */
#include "gui/plots/legend_placement.hpp"

#include <algorithm>
#include <cmath>

namespace vitrel::gui {

namespace {

// Length of the part of segment a-b inside the box (Liang-Barsky clipping).
double clipped_length(QPointF a, QPointF b, const QRectF& box) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  double t0 = 0, t1 = 1;
  // Edges in the order left, right, top, bottom: a + t * (b - a) is inside edge i while p[i] * t
  // <= q[i]. For a = (0, 5), b = (10, 5) and a box with x 2 to 6 and y 0 to 10, t0 becomes 0.2 and
  // t1 0.6, which gives a length of 4.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x() - box.left(), box.right() - a.x(), a.y() - box.top(), box.bottom() - a.y()};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return 0;  // parallel to this edge and outside
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return 0;
  }
  return (t1 - t0) * std::hypot(dx, dy);
}

}  // namespace

QRectF legend_box(Corner corner, const QRectF& axes, const QSizeF& legend, double margin) {
  const bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
  const bool top = corner == Corner::TopRight || corner == Corner::TopLeft;
  const double x = right ? axes.right() - margin - legend.width() : axes.left() + margin;
  const double y = top ? axes.top() + margin : axes.bottom() - margin - legend.height();
  return {QPointF(x, y), legend};
}

double covered(const PlotShapes& shapes, const QRectF& box) {
  double score = 0;
  for (const auto& curve : shapes.curves) {
    // A lone point has no segment to measure, so it counts as one pixel.
    if (curve.size() == 1 && box.contains(curve.front())) score += 1;
    for (std::size_t i = 1; i < curve.size(); ++i) {
      const QPointF a = curve[i - 1], b = curve[i];
      // A gap in the data (NaN) draws nothing.
      if (std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) && std::isfinite(b.y()))
        score += clipped_length(a, b, box);
    }
  }
  if (box.height() > 0)
    for (const QRectF& bar : shapes.bars) {
      const QRectF overlap = bar.normalized().intersected(box);
      // An overlap of 30 x 40 in a box 40 high adds 30, the covered width.
      score += overlap.width() * overlap.height() / box.height();
    }
  return score;
}

Corner emptiest_corner(const PlotShapes& shapes, const QRectF& axes, const QSizeF& legend, double margin) {
  Corner best = Corner::TopRight;
  double best_score = covered(shapes, legend_box(best, axes, legend, margin));
  for (Corner corner : {Corner::TopLeft, Corner::BottomRight, Corner::BottomLeft}) {
    const double score = covered(shapes, legend_box(corner, axes, legend, margin));
    // The strict comparison keeps the earlier corner on a tie, so the order of this loop is the
    // order of preference.
    if (score < best_score) {
      best = corner;
      best_score = score;
    }
  }
  return best;
}

}  // namespace vitrel::gui
