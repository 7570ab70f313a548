/*
 * Keeps, per resolution and frame, the time at which three kinds of cavity result were calculated,
 * and moves these records to and from HDF5. ResultInfo maps a resolution to a CalculatedFrames,
 * which holds three TimestampLists with one entry per frame. Reading goes down that chain and
 * checks that the frame counts agree; writing takes the same path and leaves out resolutions with
 * no time set. The times travel as text, where an empty string marks a frame without a result.
 */
#include "core/io/result_info.hpp"

#include <climits>

#include <fmt/format.h>

#include "core/cavity_results.hpp"
#include "core/errors.hpp"
#include "core/hdf5_layout.hpp"
#include "util/date_time.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

// A negative count gives an empty list; without the clamp the cast to size_t would ask for a huge
// vector.
TimestampList::TimestampList(int num_frames) : entries_(static_cast<std::size_t>(std::max(num_frames, 0))) {}

TimestampList::TimestampList(const std::vector<std::string>& texts) {
  entries_.reserve(texts.size());
  for (const auto& text : texts) {
    if (text.empty()) {
      // An absent entry is still stored, because the position in the list is the frame index.
      entries_.emplace_back();
      continue;
    }
    auto parsed = util::parse_date_time(text);
    if (!parsed) throw ValueError("Unknown date-time: " + text);
    entries_.emplace_back(*parsed);
  }
}

std::optional<util::DateTime> TimestampList::operator[](int index) const {
  if (index < 0 || index >= num_frames()) return std::nullopt;
  return entries_[static_cast<std::size_t>(index)];
}

void TimestampList::set(int index, const util::DateTime& value) {
  if (index < 0 || index >= num_frames()) throw IndexError(fmt::format("Frame {} not found", index));
  entries_[static_cast<std::size_t>(index)] = value;
}

bool TimestampList::hasdata() const {
  for (const auto& e : entries_)
    if (e) return true;
  return false;
}

std::vector<std::string> TimestampList::tostrlist() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e ? e->isoformat(' ') : "");
  return out;
}

std::vector<std::string> TimestampList::prettystrings() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.push_back(e ? e->strftime(util::shown_time_format) : "X");
  return out;
}

CalculatedFrames::CalculatedFrames(int num_frames)
    : domains(num_frames), surface_cavities(num_frames), center_cavities(num_frames) {}

namespace {

// Passes the expected length to read_texts and turns the ValueError of an unreadable date into an
// h5::Error that names the dataset, so callers learn where in the file it stands.
TimestampList timestamps(const h5::Group& group, const std::string& name, hsize_t frames) {
  try {
    return TimestampList(h5::read_texts(group, name, {frames}));
  } catch (const ValueError& e) {
    throw h5::Error("HDF5: '" + group.path() + "/" + name + "': " + e.what());
  }
}

}  // namespace

// The three lists have one entry per frame each.
CalculatedFrames::CalculatedFrames(const h5::Group& group)
    : domains(timestamps(group, "domains", h5::any)),
      surface_cavities(timestamps(group, "surface_cavities", domains.size())),
      center_cavities(timestamps(group, "center_cavities", domains.size())) {}

bool CalculatedFrames::hasdata() const {
  return domains.hasdata() || surface_cavities.hasdata() || center_cavities.hasdata();
}

void CalculatedFrames::tohdf(h5::Group& group, bool overwrite) const {
  if (!hasdata()) return;
  // All three lists are written once one of them has data, because the constructor from a group
  // reads all three names.
  const std::pair<const char*, const TimestampList*> lists[] = {
      {"domains", &domains}, {"surface_cavities", &surface_cavities}, {"center_cavities", &center_cavities}};
  for (const auto& [name, list] : lists) {
    const auto texts = list->tostrlist();
    writedataset(group, name, overwrite,
                 [&](h5::Group& g, const std::string& n) { g.write(n, texts, {texts.size()}); });
  }
}

ResultInfo::ResultInfo(const h5::Group& group) {
  if (group.has_attribute("num_frames")) {
    const auto frames = group.integer_attribute("num_frames");
    h5::check_range(frames, 0, INT32_MAX, "the attribute 'num_frames' of '" + group.path() + "'");
    num_frames = static_cast<int>(frames);
  }
  if (group.has_attribute("volume")) volumestr = group.string_attribute("volume");
  if (group.has_attribute("sourcefile")) sourcefilepath = group.string_attribute("sourcefile");
  for (const auto& member : group.members()) {
    if (member.rfind("resolution", 0) != 0) continue;
    // The prefix has 10 characters, so 'resolution64' gives 64. Members whose rest is no integer,
    // or that are no groups, are passed over, while a number outside 1 to INT32_MAX is an error.
    const auto resolution = util::parse_integer(member.substr(10));
    if (!resolution || !group.has_group(member)) continue;
    h5::check_range(*resolution, 1, INT32_MAX, "the resolution of '" + group.path() + "/" + member + "'");
    CalculatedFrames frames(group.open_group(member));
    if (num_frames && frames.num_frames() != *num_frames)
      throw h5::Error(fmt::format("HDF5: '{}/{}' lists {} frames where the file has {}", group.path(), member,
                                  frames.num_frames(), *num_frames));
    calculatedframes.emplace(static_cast<int>(*resolution), std::move(frames));
  }
}

// num_frames must be set before a new resolution is asked for: the lists get their size here, and
// without it they have no entries, so a later set() on them throws IndexError.
CalculatedFrames& ResultInfo::operator[](int resolution) {
  auto it = calculatedframes.find(resolution);
  if (it == calculatedframes.end()) it = calculatedframes.emplace(resolution, CalculatedFrames(num_frames.value_or(0))).first;
  return it->second;
}

// In ascending order, as std::map iterates by key.
std::vector<int> ResultInfo::resolutions() const {
  std::vector<int> out;
  for (const auto& [resolution, frames] : calculatedframes) out.push_back(resolution);
  return out;
}

void ResultInfo::tohdf(h5::Group& group, bool overwrite) const {
  group.set_attribute("num_frames", static_cast<std::int64_t>(num_frames.value_or(0)));
  group.set_attribute("volume", volumestr.value_or(""));
  // Without a known source, an attribute left by an earlier write is removed, so the group does
  // not go on naming an old file.
  if (sourcefilepath) group.set_attribute("sourcefile", *sourcefilepath);
  else group.remove_attribute("sourcefile");
  for (const auto& [resolution, frames] : calculatedframes) {
    // operator[] leaves an empty entry behind when it is merely asked for a new resolution; no
    // group is made for those.
    if (!frames.hasdata()) continue;
    auto sub = group.require_group(fmt::format("resolution{}", resolution));
    frames.tohdf(sub, overwrite);
  }
}

}  // namespace vitrel::core::io
