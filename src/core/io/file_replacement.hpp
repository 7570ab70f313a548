#pragma once
// Writes a whole small file beside its target and renames it into place, so a
// failure leaves neither a partial file nor a damaged older one. Only regular
// files are replaced: a directory, FIFO or device at the path is refused
// before anything is written.
#include <string>
#include <string_view>

namespace vitrel::core::io {

// FileSystemError "Cannot write <path>: <reason>" on any failure.
void replace_regular_file(const std::string& path, std::string_view bytes);

}  // namespace vitrel::core::io
