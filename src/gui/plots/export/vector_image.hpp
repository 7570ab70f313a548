#pragma once
// Plot images as PostScript, Encapsulated PostScript or PGF. Qt 6 dropped its
// PostScript printer and never had PGF, so painting goes through a paint
// engine of our own that writes the file's text while the painter runs.
#include <QByteArray>
#include <QPaintDevice>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QPaintEngine;

namespace vitrel::gui {

enum class VectorFormat { PS, EPS, PGF };

// Suffix ("ps", "eps", "pgf", case-insensitive, without the dot) -> format;
// absent for any other suffix.
std::optional<VectorFormat> vector_format_for_suffix(const QString& suffix);

class VectorPaintEngine;

// A page `size_pt` points large (1 pt = 1/72 in, origin top-left, y down like
// any QPaintDevice). Open one painter on it, paint, end the painter, then take
// `data()`. Only one painter may be active on a device at a time.
class VectorPaintDevice : public QPaintDevice {
 public:
  VectorPaintDevice(VectorFormat format, QSizeF size_pt);
  ~VectorPaintDevice() override;
  VectorPaintDevice(const VectorPaintDevice&) = delete;
  VectorPaintDevice& operator=(const VectorPaintDevice&) = delete;

  QPaintEngine* paintEngine() const override;
  // The file's bytes; complete once the painter has ended, empty before.
  QByteArray data() const;
  VectorFormat format() const { return format_; }
  QSizeF size_pt() const { return size_pt_; }

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  VectorFormat format_;
  QSizeF size_pt_;
  std::unique_ptr<VectorPaintEngine> engine_;
};

// Runs `paint` on a painter of a page `size` points large and writes the
// result to `path`. Throws core::FileSystemError when the file cannot be
// written and leaves no file (nor a partial one) behind; exceptions from
// `paint` propagate and nothing is written either.
void write_vector_image(const QString& path, VectorFormat format, QSizeF size,
                        const std::function<void(QPainter&)>& paint);

}  // namespace vitrel::gui
