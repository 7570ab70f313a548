#include "core/io/result_info.hpp"

#include <fmt/format.h>

#include "core/cavity_results.hpp"
#include "core/errors.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

TimestampList::TimestampList(int num_frames) : entries_(static_cast<std::size_t>(std::max(num_frames, 0))) {}

TimestampList::TimestampList(const std::vector<std::string>& texts) {
  entries_.reserve(texts.size());
  for (const auto& text : texts) {
    if (text.empty()) {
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
  for (const auto& e : entries_) out.push_back(e ? e->strftime("%d.%m.%Y %H:%M:%S") : "X");
  return out;
}

CalculatedFrames::CalculatedFrames(int num_frames)
    : domains(num_frames), surface_cavities(num_frames), center_cavities(num_frames) {}

CalculatedFrames::CalculatedFrames(const h5::Group& group)
    : domains(group.read_strings("domains").data),
      surface_cavities(group.read_strings("surface_cavities").data),
      center_cavities(group.read_strings("center_cavities").data) {}

bool CalculatedFrames::hasdata() const {
  return domains.hasdata() || surface_cavities.hasdata() || center_cavities.hasdata();
}

void CalculatedFrames::tohdf(h5::Group& group, bool overwrite) const {
  if (!hasdata()) return;
  const std::pair<const char*, const TimestampList*> lists[] = {
      {"domains", &domains}, {"surface_cavities", &surface_cavities}, {"center_cavities", &center_cavities}};
  for (const auto& [name, list] : lists) {
    const auto texts = list->tostrlist();
    writedataset(group, name, overwrite,
                 [&](h5::Group& g, const std::string& n) { g.write(n, texts, {texts.size()}); });
  }
}

ResultInfo::ResultInfo(const h5::Group& group) {
  if (group.has_attribute("num_frames")) num_frames = static_cast<int>(group.integer_attribute("num_frames"));
  if (group.has_attribute("volume")) volumestr = group.string_attribute("volume");
  if (group.has_attribute("sourcefile")) sourcefilepath = group.string_attribute("sourcefile");
  for (const auto& member : group.members()) {
    if (member.rfind("resolution", 0) != 0) continue;
    const auto resolution = util::parse_integer(member.substr(10));
    if (!resolution || !group.has_group(member)) continue;
    calculatedframes.emplace(static_cast<int>(*resolution), CalculatedFrames(group.open_group(member)));
  }
}

CalculatedFrames& ResultInfo::operator[](int resolution) {
  auto it = calculatedframes.find(resolution);
  if (it == calculatedframes.end()) it = calculatedframes.emplace(resolution, CalculatedFrames(num_frames.value_or(0))).first;
  return it->second;
}

std::vector<int> ResultInfo::resolutions() const {
  std::vector<int> out;
  for (const auto& [resolution, frames] : calculatedframes) out.push_back(resolution);
  return out;
}

void ResultInfo::tohdf(h5::Group& group, bool overwrite) const {
  group.set_attribute("num_frames", static_cast<std::int64_t>(num_frames.value_or(0)));
  group.set_attribute("volume", volumestr.value_or(""));
  if (sourcefilepath) group.set_attribute("sourcefile", *sourcefilepath);
  else group.remove_attribute("sourcefile");
  for (const auto& [resolution, frames] : calculatedframes) {
    if (!frames.hasdata()) continue;
    auto sub = group.require_group(fmt::format("resolution{}", resolution));
    frames.tohdf(sub, overwrite);
  }
}

}  // namespace vitrel::core::io
