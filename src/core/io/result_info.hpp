#pragma once
// Bookkeeping of the frame-wise results file: when each kind of cavity result
// was calculated, per frame and per resolution.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/file_info.hpp"
#include "core/hdf5.hpp"
#include "util/date_time.hpp"

namespace vitrel::core::io {

// One optional date-time per frame.
class TimestampList {
 public:
  explicit TimestampList(int num_frames = 0);
  // An empty text is absent; any other text is parsed leniently (ValueError
  // when it is no date-time).
  explicit TimestampList(const std::vector<std::string>& texts);

  int num_frames() const { return static_cast<int>(entries_.size()); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  // Absent for an index outside 0 ... size - 1.
  std::optional<util::DateTime> operator[](int index) const;
  void set(int index, const util::DateTime& value);  // IndexError outside the list
  bool hasdata() const;
  // "" for absent, else "YYYY-MM-DD HH:MM:SS[.ffffff]".
  std::vector<std::string> tostrlist() const;
  // "X" for absent, else "%d.%m.%Y %H:%M:%S".
  std::vector<std::string> prettystrings() const;

 private:
  std::vector<std::optional<util::DateTime>> entries_;
};

class CalculatedFrames {
 public:
  explicit CalculatedFrames(int num_frames = 0);
  explicit CalculatedFrames(const h5::Group& group);

  TimestampList domains, surface_cavities, center_cavities;

  int num_frames() const { return domains.num_frames(); }
  bool hasdata() const;
  // Writes nothing when there is no data.
  void tohdf(h5::Group& group, bool overwrite = true) const;
};

class ResultInfo : public FileInfo {
 public:
  ResultInfo() = default;
  explicit ResultInfo(const h5::Group& group);

  std::optional<std::string> sourcefilepath;
  std::map<int, CalculatedFrames> calculatedframes;

  // A missing resolution is created empty with num_frames entries and kept.
  CalculatedFrames& operator[](int resolution);
  bool contains(int resolution) const { return calculatedframes.count(resolution) > 0; }
  std::vector<int> resolutions() const;
  void tohdf(h5::Group& group, bool overwrite = true) const;
};

}  // namespace vitrel::core::io
