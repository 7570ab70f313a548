#pragma once
// Compressed structure files (model.xyz.gz, .bz2, .xz): chosen by the last
// suffix of the path and unpacked in memory with zlib, libbz2 or liblzma, so
// every reader sees the plain text. The format is the suffix before it.
#include <string>
#include <string_view>
#include <vector>

namespace vitrel::core::io {

enum class Compression { None, Gzip, Bzip2, Xz };

// The suffixes read, lower case with the dot: ".gz", ".bz2", ".xz".
const std::vector<std::string>& compression_suffixes();
// By the path's last suffix, compared without case.
Compression compression_of(std::string_view path);
// The path without a compression suffix ("model.xyz.gz" -> "model.xyz");
// other paths unchanged.
std::string without_compression_suffix(const std::string& path);
// The unpacked bytes. Corrupt or truncated data fails with FileError
// "Cannot read file info." naming the file and what is wrong.
std::string decompress(std::string_view data, Compression compression, const std::string& path);

}  // namespace vitrel::core::io
