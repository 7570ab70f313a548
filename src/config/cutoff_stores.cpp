/*
 * Stores lists of cutoff radii, a history of uses and a set of named presets, each as one JSON
 * file. Both share the JsonListStore template; ItemForm supplies what differs per entry type:
 * checking and parsing an item, writing it, and the log messages. Changes are made to the list in
 * memory and reach the disk only through save(). Reading accepts a file completely or not at all,
 * and a rejected file is renamed rather than left where the next save would write. Writing builds
 * the text by hand to control its exact format, while parsing uses the JSON library.
 */
#include "config/cutoff_stores.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/configuration.hpp"
#include "util/logger.hpp"
#include "util/number_text.hpp"

namespace vitrel::config {

namespace {

using json = nlohmann::ordered_json;  // keeps the order of radii as written

// JSON text exactly as Python's json.dumps writes it by default: ", " and ": "
// separators, non-ASCII characters escaped, floats in repr form.
void append_json_string(std::string& out, const std::string& text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::uint32_t code = c;
    std::size_t length = 1;
    if (c >= 0x80) {  // decode UTF-8; invalid bytes are written as themselves
      if ((c & 0xE0) == 0xC0) length = 2, code = c & 0x1F;
      else if ((c & 0xF0) == 0xE0) length = 3, code = c & 0x0F;
      else if ((c & 0xF8) == 0xF0) length = 4, code = c & 0x07;
      // A sequence cut off by the end of the text falls back to a single byte, which keeps the
      // loop below from reading past the end.
      if (i + length > text.size()) length = 1, code = c;
      for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    // Advanced before the switch, because its cases use continue, which goes straight to the next
    // round of the for loop.
    i += length;
    char buffer[16];
    switch (code) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (code < 0x20 || (code >= 0x7F && code < 0x10000)) {
      std::snprintf(buffer, sizeof buffer, "\\u%04x", code);
      out += buffer;
    } else if (code >= 0x10000) {
      // Code points beyond 16 bits need a surrogate pair. For U+1F600, v is 0xF600: the upper ten
      // bits give d83d, the lower ten de00. The pair takes 12 characters plus the terminator,
      // which fits the buffer.
      const std::uint32_t v = code - 0x10000;
      std::snprintf(buffer, sizeof buffer, "\\u%04x\\u%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
      out += buffer;
    } else {
      out += static_cast<char>(code);
    }
  }
  out += '"';
}

// Writes the pairs in list order, for example {"Si": 2.8, "O": 2.5}, so a file read and saved
// again keeps its order of symbols.
void append_radii(std::string& out, const CutoffRadii& radii) {
  out += '{';
  for (std::size_t i = 0; i < radii.size(); ++i) {
    if (i) out += ", ";
    append_json_string(out, radii[i].first);
    out += ": ";
    out += util::repr_double(radii[i].second);
  }
  out += '}';
}

CutoffRadii radii_from_json(const json& value) {
  if (!value.is_object()) throw std::invalid_argument("radii are not an object");
  CutoffRadii radii;
  for (const auto& [symbol, radius] : value.items()) {
    // Integers pass as well, so a radius written as 3 is read as 3.0. The exceptions here make
    // read() reject the whole file.
    if (!radius.is_number()) throw std::invalid_argument("a radius is not a number");
    radii.emplace_back(symbol, radius.get<double>());
  }
  return radii;
}

// Absent means the file could not be opened or read. An existing empty file gives an empty text
// instead, which then fails as JSON and is treated as damaged.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  // The error code is ignored on purpose of flow: if the directory is still missing, opening the
  // file below fails and is reported there.
  if (!path.parent_path().empty()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << text;
  // Closing flushes the buffer, so an error such as a full disk may show up only then; the stream
  // is therefore tested both before and after.
  if (!out || (out.close(), !out))
    throw std::system_error(errno ? errno : EIO, std::generic_category(), "cannot write " + path.string());
}

// Moves a damaged file aside so that a later save cannot overwrite it unseen.
void keep_bad_file(const std::filesystem::path& path, util::Logger& logger, const std::string& why) {
  auto bad = path;
  // The suffix is appended, not swapped for the extension: cutoff_history.json becomes
  // cutoff_history.json.bad. If the rename fails, ec is set, nothing is thrown, and the warning
  // leaves out that the file was kept.
  bad += ".bad";
  std::error_code ec;
  std::filesystem::rename(path, bad, ec);
  logger.warn(fmt::format("{} is not a valid file ({}); starting empty{}", path.string(), why,
                          ec ? "" : ", the file was kept as " + bad.string()));
}

// The item form of each entry type: its parse (std::invalid_argument on a
// malformed item) and its JSON text, plus the store's logger and messages.
template <typename Entry>
struct ItemForm;

template <>
struct ItemForm<HistoryEntry> {
  static constexpr const char* logger = "config.cutoff_history";
  static constexpr const char* not_a_list = "not a list of entries";
  static constexpr const char* save_failed = "Could not save cutoff radii history";

  static HistoryEntry parse(const json& item) {
    // The size test comes before the indexing and short-circuits it. The frame must be a JSON
    // integer, so 3.0 is refused; the time and radii are checked by their own conversions below.
    if (!item.is_array() || item.size() != 4 || !item[0].is_string() || !item[1].is_number_integer() ||
        !item[2].is_string())
      throw std::invalid_argument("an entry is not [file name, frame, time, radii]");
    return HistoryEntry{item[0].get<std::string>(), item[1].get<int>(), Date(item[2].get<std::string>()),
                        radii_from_json(item[3])};
  }
  // Must write the four parts in the order parse() expects, with the time in a form that the Date
  // constructor can read back.
  static void append(std::string& out, const HistoryEntry& e) {
    out += '[';
    append_json_string(out, e.filename);
    out += ", " + std::to_string(e.frame) + ", ";
    append_json_string(out, e.time.datetime_obj().isoformat('T'));
    out += ", ";
    append_radii(out, e.radii);
    out += ']';
  }
};

template <>
struct ItemForm<Preset> {
  static constexpr const char* logger = "config.cutoff_presets";
  static constexpr const char* not_a_list = "not a list of presets";
  static constexpr const char* save_failed = "Could not save cutoff radii presets";

  static Preset parse(const json& item) {
    if (!item.is_array() || item.size() != 2 || !item[0].is_string())
      throw std::invalid_argument("a preset is not [name, radii]");
    return Preset{item[0].get<std::string>(), radii_from_json(item[1])};
  }
  static void append(std::string& out, const Preset& p) {
    out += '[';
    append_json_string(out, p.name);
    out += ", ";
    append_radii(out, p.radii);
    out += ']';
  }
};

}  // namespace

// Order does not matter: Si 2.8, O 2.5 equals O 2.5, Si 2.8, because both lists are compared as
// sorted maps. The radii themselves must match exactly, without tolerance.
bool same_radii(const CutoffRadii& a, const CutoffRadii& b) {
  if (a.size() != b.size()) return false;
  std::map<std::string, double> ma(a.begin(), a.end()), mb(b.begin(), b.end());
  return ma == mb;
}

// Throws on unreadable text, so a Date built from text holds a parsed value. In a history file one
// such text causes the whole file to be rejected.
Date::Date(const std::string& text) {
  auto parsed = util::parse_date_time(text);
  if (!parsed) throw std::invalid_argument("not a date-time: " + text);
  value_ = *parsed;
}

bool HistoryEntry::operator==(const HistoryEntry& other) const {
  return filename == other.filename && frame == other.frame && time == other.time && same_radii(radii, other.radii);
}

bool Preset::operator==(const Preset& other) const { return name == other.name && same_radii(radii, other.radii); }

template <typename Entry>
void JsonListStore<Entry>::read() {
  using Form = ItemForm<Entry>;
  // Cleared first, so after a missing or damaged file the store is empty and does not show old
  // entries. A missing file is normal and logs nothing.
  entries_.clear();
  const auto text = read_text(path_);
  if (!text) return;
  // Filled separately and moved over at the end; if the third item is malformed, the two good ones
  // before it are not kept either.
  std::vector<Entry> entries;
  try {
    const json document = json::parse(*text);
    if (!document.is_array()) throw std::invalid_argument(Form::not_a_list);
    for (const auto& item : document) entries.push_back(Form::parse(item));
  } catch (const std::exception& e) {
    keep_bad_file(path_, util::get_logger(Form::logger), e.what());
    return;
  }
  entries_ = std::move(entries);
}

template <typename Entry>
void JsonListStore<Entry>::save() const {
  using Form = ItemForm<Entry>;
  std::string out = "[";
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (i) out += ", ";
    Form::append(out, entries_[i]);
  }
  out += ']';
  try {
    write_text(path_, out);
  } catch (...) {
    util::get_logger(Form::logger).warn(Form::save_failed);
    // The failure is logged and then passed on, so callers have to expect an exception; the
    // entries in memory are unchanged.
    throw;
  }
}

// Puts the entry at the front without looking for an equal one, so duplicates are possible.
template <typename Entry>
void JsonListStore<Entry>::add(const Entry& entry) {
  entries_.insert(entries_.begin(), entry);
}

template <typename Entry>
void JsonListStore<Entry>::remove(const Entry& entry) {
  // The braces copy the entry into a new vector before anything is erased, so it may safely refer
  // to an element of this store.
  remove_list({entry});
}

template <typename Entry>
void JsonListStore<Entry>::remove_list(const std::vector<Entry>& unwanted) {
  // Erases every entry equal to one of the unwanted, duplicates included, by the operator== above,
  // so the order of radii is irrelevant. Unwanted entries that are not stored have no effect.
  std::erase_if(entries_,
                [&](const Entry& e) { return std::find(unwanted.begin(), unwanted.end(), e) != unwanted.end(); });
}

// The member bodies are defined here and not in a header, so another entry type needs its own
// ItemForm and a line here to link.
template class JsonListStore<HistoryEntry>;
template class JsonListStore<Preset>;

std::filesystem::path CutoffHistory::default_path() { return config_dir() / "cutoff_history.json"; }

void CutoffHistory::extend(const std::vector<HistoryEntry>& entries) {
  auto ordered = entries;
  std::stable_sort(ordered.begin(), ordered.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
    return a.time.datetime_obj() > b.time.datetime_obj();
  });
  for (const auto& e : ordered) add(e);
}

std::vector<HistoryEntry> CutoffHistory::filtered_history(
    const std::set<std::string>& elements, bool additional,
    const std::optional<std::map<std::string, std::set<int>>>& preferred) const {
  std::vector<HistoryEntry> kept;
  for (const auto& e : entries_) {
    std::set<std::string> have;
    for (const auto& [symbol, radius] : e.radii) have.insert(symbol);
    // Both ranges are sorted sets, as std::includes requires. Asked for Si and O, an entry with
    // Na, O and Si passes only when additional is set; otherwise the symbols must match exactly.
    const bool covers = additional ? std::includes(have.begin(), have.end(), elements.begin(), elements.end())
                                   : have == elements;
    if (covers) kept.push_back(e);
  }
  if (preferred) {
    // Ranks an entry 0 when its file and frame are both preferred, 1 when only the file is, and 2
    // otherwise.
    auto weight = [&](const HistoryEntry& e) {
      const auto it = preferred->find(e.filename);
      if (it == preferred->end()) return 2;
      return it->second.count(e.frame) ? 0 : 1;
    };
    // Sorts by rank, then by file name; being stable, it leaves entries equal in both in store
    // order. Without preferred the store order is returned unchanged.
    std::stable_sort(kept.begin(), kept.end(), [&](const HistoryEntry& a, const HistoryEntry& b) {
      return std::pair(weight(a), a.filename) < std::pair(weight(b), b.filename);
    });
  }
  return kept;
}

std::filesystem::path CutoffPresets::default_path() { return config_dir() / "cutoff_presets.json"; }

// Each preset goes to the front in turn, so A, B, C added to an empty store end up as C, B, A.
void CutoffPresets::extend(const std::vector<Preset>& presets) {
  for (const auto& p : presets) add(p);
}

// One shared instance, built on the first call; access through the reference is not locked here.
CutoffHistory& cutoff_history() {
  static CutoffHistory history;
  return history;
}

CutoffPresets& cutoff_presets() {
  static CutoffPresets presets;
  return presets;
}

}  // namespace vitrel::config
