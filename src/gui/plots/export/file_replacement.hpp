#pragma once
// Writes a whole file beside its target and renames it into place, so a
// failure leaves neither a partial file nor a damaged older one.
#include <QByteArray>
#include <QString>

namespace vitrel::gui {

// Throws core::FileSystemError ("Cannot write <path>: <reason>").
void replace_file(const QString& path, const QByteArray& bytes);

}  // namespace vitrel::gui
