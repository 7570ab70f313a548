/*
 * Paints onto a page measured in points and saves the text that the chosen engine produced.
 * write_vector_image builds the device, which creates and owns the engine for its format, and lets
 * the callback draw through a painter. Ending the painter completes the engine's output; only then
 * are the bytes read and handed to replace_file.
 */
#include "gui/plots/export/vector_image.hpp"

#include <QPainter>

#include <fmt/format.h>

#include <climits>
#include <cmath>

#include "gui/plots/export/file_replacement.hpp"
#include "gui/plots/export/pgf_engine.hpp"
#include "gui/plots/export/postscript_engine.hpp"

namespace vitrel::gui {

std::optional<VectorFormat> vector_format_for_suffix(const QString& suffix) {
  const QString s = suffix.toLower();
  if (s == "ps") return VectorFormat::PS;
  if (s == "eps") return VectorFormat::EPS;
  if (s == "pgf") return VectorFormat::PGF;
  return std::nullopt;
}

namespace {

std::unique_ptr<VectorPaintEngine> make_engine(VectorFormat format, QSizeF size_pt) {
  switch (format) {
    case VectorFormat::PS: return std::make_unique<PostScriptEngine>(size_pt, false);
    case VectorFormat::EPS: return std::make_unique<PostScriptEngine>(size_pt, true);
    case VectorFormat::PGF: return std::make_unique<PgfEngine>(size_pt);
  }
  // Reached only by a value outside the enum, such as one made by a cast.
  throw std::invalid_argument("unknown vector image format");
}

}  // namespace

VectorPaintDevice::VectorPaintDevice(VectorFormat format, QSizeF size_pt)
    : format_(format), size_pt_(size_pt), engine_(make_engine(format, size_pt)) {
  // Writing the test as a negated "greater than" also catches NaN, which fails every comparison;
  // infinity needs the separate checks.
  if (!(size_pt.width() > 0 && size_pt.height() > 0) || !std::isfinite(size_pt.width()) ||
      !std::isfinite(size_pt.height())) {
    throw std::invalid_argument(
        fmt::format("Image size {} x {} pt is not a positive size", size_pt.width(), size_pt.height()));
  }
}

// Defined here because the header only forward-declares the engine, and unique_ptr needs the full
// type to delete it.
VectorPaintDevice::~VectorPaintDevice() = default;

// The device keeps ownership; the pointer is valid only as long as the device lives.
QPaintEngine* VectorPaintDevice::paintEngine() const { return engine_.get(); }

QByteArray VectorPaintDevice::data() const {
  const std::string& text = engine_->output();
  return QByteArray(text.data(), qsizetype(text.size()));
}

int VectorPaintDevice::metric(PaintDeviceMetric metric) const {
  // One device unit is one point: 72 units per inch.
  switch (metric) {
    // Metrics are whole numbers, so 360.2 points reports 361, while the engine keeps the exact
    // size.
    case PdmWidth: return int(std::ceil(size_pt_.width()));
    case PdmHeight: return int(std::ceil(size_pt_.height()));
    // 360 points are 5 inches, which gives 127 mm.
    case PdmWidthMM: return int(std::lround(size_pt_.width() * 25.4 / 72.0));
    case PdmHeightMM: return int(std::lround(size_pt_.height() * 25.4 / 72.0));
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    // At 72 dots per inch a font's point size equals its size in device units.
    case PdmPhysicalDpiY: return 72;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    default: return QPaintDevice::metric(metric);
  }
}

void write_vector_image(const QString& path, VectorFormat format, QSizeF size,
                        const std::function<void(QPainter&)>& paint) {
  VectorPaintDevice device(format, size);
  {
    QPainter painter;
    if (!painter.begin(&device)) throw std::runtime_error("Cannot start painting the vector image");
    paint(painter);
    // The engine publishes its text when the painter ends, so data() would still be empty before
    // this.
    painter.end();
  }
  // Not reached when the callback throws, so the target path is not touched then.
  replace_file(path, device.data());
}

}  // namespace vitrel::gui
