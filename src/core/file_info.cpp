/*
 * Caches the cell with its source string, so assigning a new volumestr triggers a fresh parse.
 */
#include "core/file_info.hpp"

namespace vitrel::core {

CellPtr FileInfo::volume() const {
  if (!volumestr) return nullptr;
  if (volume_ && parsed_from_ == *volumestr) return volume_;
  volume_ = Volume::fromstring(*volumestr);
  parsed_from_ = volume_ ? *volumestr : std::string();
  return volume_;
}

}  // namespace vitrel::core
