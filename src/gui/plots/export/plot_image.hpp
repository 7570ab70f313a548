#pragma once
// A plot figure written as an image file. The file suffix chooses the format:
// png, jpeg/jpg, tif/tiff (rendered raster), raw/rgba (the rendered pixels as
// bare RGBA bytes, row by row from the top), svg/svgz, pdf (vector), and
// ps/eps/pgf (vector, through our own paint engine). Files are replaced only
// once the whole image is ready.
#include <QSize>
#include <QString>

class QCustomPlot;

namespace vitrel::gui {

// The ten filters of the "Save Image" dialogs, joined by ";;".
QString image_filters();
// "PNG images (*.png)" -> "png".
QString first_suffix_of_filter(const QString& filter);

// Throws core::ValueError for an unsupported suffix (naming the supported
// ones) and core::FileSystemError when the file cannot be written.
void save_plot_image(QCustomPlot& plot, const QString& path, QSize size);

}  // namespace vitrel::gui
