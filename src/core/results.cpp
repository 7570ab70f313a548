/*
 * Keeps the outcome of one calculation, a set of atoms plus three optional records for domains and
 * two kinds of cavities, and gives views of it. `description` condenses it into one line of text
 * and logs nothing. The accessors after it are deprecated shortcuts to fields of the atoms and
 * records: each logs a warning, then returns a copy, or an empty optional when its source is
 * absent. The record accessors share that sequence through `from`, while the atom accessors spell
 * it out because `atoms` is a pointer and not an optional.
 */
#include "core/results.hpp"

#include <filesystem>
#include <numeric>

#include <fmt/format.h>

#include "util/logger.hpp"

namespace vitrel::core {

namespace {

// The default argument is evaluated where the call stands, so the log names the line that calls
// this function. Calling `current()` in the body instead would always report the body itself.
void deprecated(std::source_location where = std::source_location::current()) {
  util::get_logger("core.data").warn("use of deprecated property", where);
}

// Calls `get` only on a record that exists, so the lambdas passed in need no check of their own.
// They return by value, so the caller's result stays valid after the Results object is gone.
template <typename Record, typename Get>
auto from(const std::optional<Record>& record, Get get) -> std::optional<decltype(get(*record))> {
  // Comes before the emptiness test, so use of an old property is logged even when there is
  // nothing to return.
  deprecated();
  if (!record) return std::nullopt;
  return get(*record);
}

}  // namespace

Results::Results(std::string filepath, int frame, int resolution, std::shared_ptr<Atoms> atoms,
                 std::optional<Domains> domains, std::optional<Cavities> surface_cavities,
                 std::optional<Cavities> center_cavities)
    : filepath(std::move(filepath)), frame(frame), resolution(resolution), atoms(std::move(atoms)),
      domains(std::move(domains)), surface_cavities(std::move(surface_cavities)),
      center_cavities(std::move(center_cavities)) {}

// The three flags only allow a percentage; it appears if its record and a cell volume exist too.
// Frames count from 0 inside and from 1 in the text, so frame 0 reads "frame 1".
std::string Results::description(bool domain_volume, bool surface_cavity_volume, bool center_cavity_volume) const {
  std::string text = fmt::format("{}, frame {}, resolution {}", std::filesystem::path(filepath).filename().string(),
                                 frame + 1, resolution);
  const std::optional<double> cell_volume =
      atoms && atoms->volume ? atoms->volume->cell_volume() : std::optional<double>{};
  // Dereferences `cell_volume`, so it may be called only inside the check below. Volumes of 10 and
  // 15 in a cell of 200 give 12.5. The 0.0 start value makes the sum a double; an integer 0 would
  // truncate at every addition.
  auto percent = [&](const CavitiesBase& record) {
    return 100.0 * std::accumulate(record.volumes.begin(), record.volumes.end(), 0.0) / *cell_volume;
  };
  if (cell_volume) {
    if (surface_cavities && surface_cavity_volume)
      text += fmt::format(", {:0.1f}% cavities (surface-based)", percent(*surface_cavities));
    if (center_cavities && center_cavity_volume)
      text += fmt::format(", {:0.1f}% cavities (center-based)", percent(*center_cavities));
    if (domains && domain_volume) text += fmt::format(", {:0.1f}% cavities (domains)", percent(*domains));
  }
  return text;
}

std::optional<int> Results::number_of_atoms() const {
  deprecated();
  return atoms ? std::optional<int>(atoms->number) : std::nullopt;
}
std::optional<Positions> Results::atom_positions() const {
  deprecated();
  return atoms ? std::optional<Positions>(atoms->positions) : std::nullopt;
}
std::optional<std::vector<double>> Results::atom_radii() const {
  deprecated();
  return atoms ? std::optional<std::vector<double>>(atoms->radii()) : std::nullopt;
}
std::optional<int> Results::number_of_domains() const {
  return from(domains, [](const Domains& d) { return d.number; });
}
std::optional<std::vector<double>> Results::domain_volumes() const {
  return from(domains, [](const Domains& d) { return d.volumes; });
}
std::optional<std::vector<double>> Results::domain_surface_areas() const {
  return from(domains, [](const Domains& d) { return d.surface_areas; });
}
std::optional<std::vector<std::array<std::int32_t, 3>>> Results::domain_centers() const {
  return from(domains, [](const Domains& d) { return d.centers; });
}
std::optional<std::vector<TriangleMesh>> Results::domain_triangles() const {
  return from(domains, [](const Domains& d) { return d.all_meshes(); });
}
std::optional<int> Results::number_of_multicavities() const {
  return from(surface_cavities, [](const Cavities& c) { return c.number; });
}
std::optional<std::vector<double>> Results::multicavity_volumes() const {
  return from(surface_cavities, [](const Cavities& c) { return c.volumes; });
}
std::optional<std::vector<double>> Results::multicavity_surface_areas() const {
  return from(surface_cavities, [](const Cavities& c) { return c.surface_areas; });
}
std::optional<std::vector<std::vector<std::int32_t>>> Results::multicavities() const {
  return from(surface_cavities, [](const Cavities& c) { return c.multicavities; });
}
std::optional<std::vector<TriangleMesh>> Results::multicavity_triangles() const {
  return from(surface_cavities, [](const Cavities& c) { return c.all_meshes(); });
}
std::optional<int> Results::number_of_center_multicavities() const {
  return from(center_cavities, [](const Cavities& c) { return c.number; });
}
std::optional<std::vector<double>> Results::center_multicavity_volumes() const {
  return from(center_cavities, [](const Cavities& c) { return c.volumes; });
}
std::optional<std::vector<double>> Results::center_multicavity_surface_areas() const {
  return from(center_cavities, [](const Cavities& c) { return c.surface_areas; });
}
std::optional<std::vector<std::vector<std::int32_t>>> Results::center_multicavities() const {
  return from(center_cavities, [](const Cavities& c) { return c.multicavities; });
}
std::optional<std::vector<TriangleMesh>> Results::center_multicavity_triangles() const {
  return from(center_cavities, [](const Cavities& c) { return c.all_meshes(); });
}

}  // namespace vitrel::core
