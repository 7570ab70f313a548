#pragma once
// The image exports' way into core::io::replace_regular_file: written beside
// the target, flushed and renamed into place.
#include <QByteArray>
#include <QString>

namespace vitrel::gui {

// Throws core::FileSystemError ("Cannot write <path>: <reason>").
void replace_file(const QString& path, const QByteArray& bytes);

}  // namespace vitrel::gui
