/*
 * Draws a plot at a given size into a byte array, in the format chosen by the file suffix, and
 * then replaces the target file with it. Bitmap formats start from a rendered pixmap, while the
 * vector formats share one painting routine on different devices. The bytes are complete before
 * the file is touched, so a failed drawing or encoding leaves an existing file as it was.
 */
#include "gui/plots/export/plot_image.hpp"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageSize>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSvgGenerator>

#include <qcustomplot.h>
#include <zlib.h>

#include "core/errors.hpp"
#include "gui/plots/export/file_replacement.hpp"
#include "gui/plots/export/vector_image.hpp"

namespace vitrel::gui {

namespace {

// Used only in the error text. A new format also needs a branch in save_plot_image() and an entry
// in image_filters().
const char* const supported_text = "eps, jpeg, jpg, pdf, pgf, png, ps, raw, rgba, svg, svgz, tif, tiff";

// Draws the plot as vector graphics onto an open device.
void paint_vectorized(QCustomPlot& plot, QPaintDevice& device, QSize size) {
  QCPPainter painter;
  if (!painter.begin(&device)) throw core::FileSystemError("Cannot start drawing the image");
  // Each call adds a flag and keeps the earlier ones. Without caching, labels are drawn as text
  // instead of pasted pixmaps; the non-cosmetic mode gives zero-width pens a real width.
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  painter.setMode(QCPPainter::pmNonCosmetic);
  plot.toPainter(&painter, size.width(), size.height());
  // Ending the painter lets the device write its closing parts before the caller reads the bytes.
  painter.end();
}

QImage rendered(QCustomPlot& plot, QSize size) {
  // A scale of 1.0 makes the pixel count equal to the requested size.
  return plot.toPixmap(size.width(), size.height(), 1.0).toImage();
}

QByteArray raster_bytes(QCustomPlot& plot, QSize size, const char* format) {
  // Some formats depend on installed Qt plugins. Qt lists the names in lower case, hence
  // toLower().
  if (!QImageWriter::supportedImageFormats().contains(QByteArray(format).toLower()))
    throw core::ValueError(std::string("This Qt installation cannot write ") + format + " images");
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!rendered(plot, size).save(&buffer, format)) throw core::FileSystemError(std::string("Cannot encode the ") + format + " image");
  return bytes;
}

// Bare pixels without a header, top row first, so a reader must know the size: 640 x 480 gives
// 1,228,800 bytes.
QByteArray rgba_bytes(QCustomPlot& plot, QSize size) {
  const QImage image = rendered(plot, size).convertToFormat(QImage::Format_RGBA8888);
  QByteArray bytes;
  bytes.reserve(image.width() * image.height() * 4);
  for (int row = 0; row < image.height(); ++row)
    bytes.append(reinterpret_cast<const char*>(image.constScanLine(row)), image.width() * 4);
  return bytes;
}

QByteArray svg_bytes(QCustomPlot& plot, QSize size) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(size);
  // A view box equal to the size makes one SVG unit one plot pixel.
  generator.setViewBox(QRect(QPoint(0, 0), size));
  generator.setTitle("VITREL plot");
  paint_vectorized(plot, generator, size);
  return bytes;
}

QByteArray gzip(const QByteArray& data) {
  z_stream stream{};
  // windowBits 15 + 16: a gzip header and trailer instead of zlib's
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw core::FileSystemError("Cannot start compressing the image");
  // The bound is asked for after the setup, so it covers the gzip wrapper, and the single
  // deflate() call has room to finish.
  QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // The length is read before deflateEnd(), and the status is tested after it, so the stream's
  // memory is freed on failure too.
  out.resize(static_cast<qsizetype>(stream.total_out));
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw core::FileSystemError("Cannot compress the image");
  return out;
}

QByteArray pdf_bytes(QCustomPlot& plot, QSize size) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setCreator("VITREL");
    writer.setTitle("VITREL plot");
    writer.setResolution(72);  // one device unit is one point
    // A plot of 640 x 480 gets a page of 640 x 480 points; with the margins at zero it fills the
    // page.
    writer.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    paint_vectorized(plot, writer, size);
  }
  return bytes;
}

QByteArray vector_bytes(QCustomPlot& plot, QSize size, VectorFormat format) {
  VectorPaintDevice device(format, QSizeF(size));
  paint_vectorized(plot, device, size);
  return device.data();
}

}  // namespace

QString image_filters() {
  return "PNG images (*.png);;JPEG images (*.jpeg *.jpg);;Post Script images (*.ps);;EPS images (*.eps);;"
         "RAW images (*.raw);;RGBA images (*.rgba);;SVG images (*.svg *.svgz);;TIFF images (*.tif *.tiff);;"
         "PDF files (*.pdf);;PGF files (*.pgf)";
}

QString first_suffix_of_filter(const QString& filter) {
  // "JPEG images (*.jpeg *.jpg)" gives "jpeg".
  const auto match = QRegularExpression(R"(\*\.(\w+))").match(filter);
  return match.hasMatch() ? match.captured(1) : QString("png");
}

void save_plot_image(QCustomPlot& plot, const QString& path, QSize size) {
  // Lower case makes PLOT.PNG and plot.png choose the same format.
  const QString suffix = QFileInfo(path).suffix().toLower();
  QByteArray bytes;
  if (suffix == "png")
    bytes = raster_bytes(plot, size, "PNG");
  else if (suffix == "jpg" || suffix == "jpeg")
    bytes = raster_bytes(plot, size, "JPEG");
  else if (suffix == "tif" || suffix == "tiff")
    bytes = raster_bytes(plot, size, "TIFF");
  else if (suffix == "raw" || suffix == "rgba")
    bytes = rgba_bytes(plot, size);
  else if (suffix == "svg")
    bytes = svg_bytes(plot, size);
  else if (suffix == "svgz")
    bytes = gzip(svg_bytes(plot, size));
  else if (suffix == "pdf")
    bytes = pdf_bytes(plot, size);
  else if (const auto format = vector_format_for_suffix(suffix))
    bytes = vector_bytes(plot, size, *format);
  else
    throw core::ValueError(QString("Format '%1' is not supported (supported formats: %2)")
                               .arg(suffix, supported_text)
                               .toStdString());
  replace_file(path, bytes);
}

}  // namespace vitrel::gui
