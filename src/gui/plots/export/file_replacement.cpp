/*
 * Passes the path on as UTF-8 and the bytes as a view with a length, so zero bytes survive.
 */
#include "gui/plots/export/file_replacement.hpp"

#include <string_view>

#include "core/io/file_replacement.hpp"

namespace vitrel::gui {

void replace_file(const QString& path, const QByteArray& bytes) {
  core::io::replace_regular_file(path.toStdString(),
                                 std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace vitrel::gui
