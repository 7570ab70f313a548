#pragma once
// The remembered cutoff radii of the cavity computation: every set used, per
// structure file and frame ("cutoff_history.json"), and named sets
// ("cutoff_presets.json"), both single-line JSON in the configuration directory.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/date_time.hpp"

namespace vitrel::config {

// Element symbol -> cutoff radius in Angstrom, in the order given.
using CutoffRadii = std::vector<std::pair<std::string, double>>;

bool same_radii(const CutoffRadii& a, const CutoffRadii& b);  // order-independent

// A point in time of a history entry; shown as "%m/%d/%y, %H:%M".
class Date {
 public:
  explicit Date(util::DateTime value) : value_(value) {}
  // Parses the text leniently; throws std::invalid_argument when it is no date.
  explicit Date(const std::string& text);
  const util::DateTime& datetime_obj() const { return value_; }
  std::string str() const { return value_.strftime("%m/%d/%y, %H:%M"); }
  bool operator==(const Date&) const = default;

 private:
  util::DateTime value_;
};

struct HistoryEntry {
  std::string filename;  // base name of the structure file
  int frame = 0;
  Date time{util::DateTime{}};
  CutoffRadii radii;
  bool operator==(const HistoryEntry& other) const;
};

struct Preset {
  std::string name;
  CutoffRadii radii;
  bool operator==(const Preset& other) const;
};

// A list of entries kept newest first in a single-line JSON file (one array
// item per entry). An unreadable file gives an empty list. A file that is not
// a valid list is moved aside to "<name>.bad" with a warning, so that the next
// save does not silently destroy it, and the list starts empty. Each entry
// type has its item form and its logger in cutoff_stores.cpp.
template <typename Entry>
class JsonListStore {
 public:
  void read();
  // Logs "Could not save cutoff radii history" / "... presets" and rethrows on a write failure.
  void save() const;

  void add(const Entry& entry);
  void remove(const Entry& entry);
  void remove_list(const std::vector<Entry>& entries);
  const std::filesystem::path& path() const { return path_; }

 protected:
  explicit JsonListStore(std::filesystem::path path) : path_(std::move(path)) { read(); }

  std::filesystem::path path_;
  std::vector<Entry> entries_;  // newest first
};

extern template class JsonListStore<HistoryEntry>;
extern template class JsonListStore<Preset>;

class CutoffHistory : public JsonListStore<HistoryEntry> {
 public:
  explicit CutoffHistory(std::filesystem::path path = default_path()) : JsonListStore(std::move(path)) {}
  static std::filesystem::path default_path();  // ~/.riredur/cutoff_history.json

  std::vector<HistoryEntry> history() const { return entries_; }
  // Adds the entries oldest first, so the newest ends up in front.
  void extend(const std::vector<HistoryEntry>& entries);
  // Entries whose radii cover `elements` (exactly, when additional is false),
  // ordered by preference for the given file names and frames.
  std::vector<HistoryEntry> filtered_history(
      const std::set<std::string>& elements, bool additional = true,
      const std::optional<std::map<std::string, std::set<int>>>& preferred = std::nullopt) const;
};

class CutoffPresets : public JsonListStore<Preset> {
 public:
  explicit CutoffPresets(std::filesystem::path path = default_path()) : JsonListStore(std::move(path)) {}
  static std::filesystem::path default_path();  // ~/.riredur/cutoff_presets.json

  std::vector<Preset> presets() const { return entries_; }
  void extend(const std::vector<Preset>& presets);
};

// The process-wide stores, read on first use.
CutoffHistory& cutoff_history();
CutoffPresets& cutoff_presets();

}  // namespace vitrel::config
