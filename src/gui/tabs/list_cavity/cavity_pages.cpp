/*
 * Turns calculated cavity records into pages in two steps: a page function picks a template name
 * and fills its variables, and render_page later merges the two into HTML. Building a page reads
 * only the records it is given and touches no template file. A request that cannot be met falls
 * back one level: a single page becomes the group page, and a group without a record takes the
 * "_unknown" template. On single pages, values that are not available are gathered by name under
 * "missing_values" instead of being printed. Indexes are 0-based inside the code and 1-based in
 * the numbers shown.
 */
#include "gui/tabs/list_cavity/cavity_pages.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>

#include <fmt/format.h>

#include "computation/cavity/discretization.hpp"
#include "core/atoms.hpp"
#include "core/cavity_results.hpp"

namespace vitrel::gui::tabs::list_cavity {

namespace mustache = kainjow::mustache;

namespace {

// Fixed notation with four decimals: 1.5 becomes "1.5000", and 0.00001 shows as "0.0000".
std::string number(double v) { return fmt::format("{:.4f}", v); }

PageData point(const std::array<double, 3>& p) {
  PageData d;
  d.set("x", number(p[0]));
  d.set("y", number(p[1]));
  d.set("z", number(p[2]));
  return d;
}

std::optional<double> cell_volume(const CavityRecords& r) {
  if (!r.atoms || !r.atoms->volume) return std::nullopt;
  return r.atoms->volume->cell_volume();
}

// Share of the cell in percent: a volume of 50 in a cell of 200 gives 25. An unknown or zero cell
// volume gives 0.0, so the page then prints 0.0000 and does not list the fraction as missing.
double fraction(const CavityRecords& r, double volume) {
  const auto cell = cell_volume(r);
  return cell && *cell > 0 ? volume / *cell * 100 : 0.0;
}

// Null means the kind was not computed. The result is the common base, so a caller that needs the
// multicavities has to cast back, which is valid for surface and center only.
const core::CavitiesBase* record_of(const CavityRecords& r, Kind kind) {
  switch (kind) {
    case Kind::domain: return r.domains;
    case Kind::surface: return r.surface;
    case Kind::center: return r.center;
  }
  return nullptr;
}

// Entry `index` of an optional list, absent when the list is absent or too short.
// A NaN entry (a shape that could not be measured) is absent as well.
std::optional<double> entry(const std::vector<double>& list, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return std::nullopt;
  const double v = list[static_cast<std::size_t>(index)];
  if (std::isnan(v)) return std::nullopt;
  return v;
}
std::optional<double> entry(const std::optional<std::vector<double>>& list, int index) {
  if (!list) return std::nullopt;
  return entry(*list, index);
}

// Sets a variable when present and records its name otherwise.
class Variables {
 public:
  // The convert overload follows from T: a double gets four decimals, an int stays whole ("7", not
  // "7.0000"), and a PageData is nested as it is.
  template <class T>
  void put(const std::string& name, const std::optional<T>& value) {
    if (value)
      data.set(name, convert(*value));
    else
      missing.push_back(name);
  }
  // Call this after the last put, because the list of missing names enters the data only here.
  PageData finish() {
    if (!missing.empty()) {
      mustache::list names;
      for (const auto& m : missing) names.push_back(m);
      // The names sit inside an object so that a template can open one section for the heading and
      // loop over the names within it. With nothing missing the key stays unset and that section
      // is skipped.
      PageData wrapper;
      wrapper.set("names", names);
      data.set("missing_values", wrapper);
    }
    return data;
  }
  PageData data;
  std::vector<std::string> missing;

 private:
  static PageData convert(double v) { return number(v); }
  static PageData convert(int v) { return std::to_string(v); }
  static PageData convert(const PageData& v) { return v; }
};

// Expects index >= 0: the row lookup below checks only the upper bound. single_page has tested the
// index before it calls this.
void put_shape(Variables& v, const core::CavitiesBase& record, int index) {
  std::optional<PageData> mass_center;
  if (record.mass_centers && index < record.mass_centers->rows()) {
    const auto row = record.mass_centers->row(index);
    // One NaN coordinate discards the whole point, so a half-measured centre is listed as missing.
    if (!row.hasNaN()) mass_center = point({row(0), row(1), row(2)});
  }
  v.put("mass_center", mass_center);
  v.put("squared_gyration_radius", entry(record.squared_gyration_radii, index));
  v.put("asphericity", entry(record.asphericities, index));
  v.put("acylindricity", entry(record.acylindricities, index));
  v.put("anisotropy", entry(record.anisotropies, index));
  v.put("characteristic_radius", entry(record.characteristic_radii, index));
  const auto& cyclic = record.cyclic_area_indices;
  // Set directly and not through put, since the answer is known either way: an index not in the
  // list is simply not cyclic.
  v.data.set("is_cyclic", std::find(cyclic.begin(), cyclic.end(), index) != cyclic.end());
}

// The stored centres are grid points, so they mean nothing without the resolution of their grid;
// if that is absent, so is the centre.
std::optional<PageData> domain_centre(const CavityRecords& r, int domain) {
  if (!r.domains || !r.atoms || !r.resolution || domain < 0 ||
      static_cast<std::size_t>(domain) >= r.domains->centers.size())
    return std::nullopt;
  const auto& c = r.domains->centers[static_cast<std::size_t>(domain)];
  const auto p = grid_position(*r.atoms, *r.resolution, {double(c[0]), double(c[1]), double(c[2])});
  if (!p) return std::nullopt;
  return point(*p);
}

// The last two values derive from the first two: a missing volume makes volume, fraction and ratio
// all appear as missing. A volume of zero drops only the ratio, which avoids the division; surface
// 60 and volume 20 give 3.0000.
void put_sizes(Variables& v, const CavityRecords& r, const core::CavitiesBase& record, int index) {
  const auto surface = entry(record.surface_areas, index);
  const auto volume = entry(record.volumes, index);
  v.put("surface", surface);
  v.put("volume", volume);
  v.put("volume_fraction", volume ? std::optional<double>(fraction(r, *volume)) : std::nullopt);
  v.put("surface_to_volume_ratio",
        surface && volume && *volume != 0 ? std::optional<double>(*surface / *volume) : std::nullopt);
}

// Number (1-based) of the first multicavity holding the domain.
std::optional<int> first_cavity_with(const core::Cavities* cavities, int domain) {
  if (!cavities) return std::nullopt;
  for (std::size_t i = 0; i < cavities->multicavities.size(); ++i) {
    const auto& members = cavities->multicavities[i];
    // Members are 0-based domain indexes while the result is the number shown to the user: a
    // domain found in multicavities[0] gives 1.
    if (std::find(members.begin(), members.end(), domain) != members.end()) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::array<double, 3>> grid_position(const core::Atoms& atoms, int resolution,
                                                   const std::array<double, 3>& p) {
  if (!atoms.volume || !atoms.volume->bounding_box()) return std::nullopt;
  // A conversion that throws counts as an unknown position, so the caller still gets its page,
  // with the centre reported as missing.
  try {
    const core::Vec3 a =
        vitrel::cavity::Discretization::grid_to_angstrom(*atoms.volume, resolution, core::Vec3(p[0], p[1], p[2]));
    return std::array<double, 3>{a[0], a[1], a[2]};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string render_page(const std::filesystem::path& template_dir, const std::string& name, const PageData& data) {
  std::ifstream in(template_dir / name);
  // Both failures return displayable HTML in place of the page, so callers need no error path of
  // their own.
  if (!in) return fmt::format("<p>The page template {} is missing.</p>", name);
  std::stringstream text;
  text << in.rdbuf();
  mustache::mustache page(text.str());
  if (!page.is_valid()) return fmt::format("<p>The page template {} is broken: {}</p>", name, page.error_message());
  return page.render(data);
}

std::pair<std::string, PageData> summary_page(const CavityRecords& r) {
  PageData d;
  d.set("title", "Summary of cavities");
  d.set("description", "Summary of all calculated cavities");
  const std::string not_computed = ": Not computed yet.";
  // Each count also requires the domains record: a surface record without domains still reads as
  // not computed.
  auto count = [&](const core::CavitiesBase* rec) { return rec && r.domains ? std::to_string(rec->number) : not_computed; };
  d.set("domain_number", count(r.domains));
  d.set("surface_number", count(r.surface));
  d.set("center_number", count(r.center));
  return {"cavities_summary.html", d};
}

// The two cavity kinds share their templates; these fill in the kind.
void put_kind(PageData& d, Kind kind) {
  // Domains have templates of their own and need no kind variables.
  if (kind == Kind::domain) return;
  d.set("kind", kind == Kind::surface ? "surface" : "center");
  d.set("kind_name", kind == Kind::surface ? "surface based" : "center based");
}

std::pair<std::string, PageData> group_page(const CavityRecords& r, Kind kind) {
  const std::string base = kind == Kind::domain ? "domains" : "cavities";
  const core::CavitiesBase* record = record_of(r, kind);
  PageData d;
  put_kind(d, kind);
  // The kind is already filled in at this point, so the "_unknown" template can name what has not
  // been computed.
  if (!record) return {base + "_unknown.html", d};
  // The start value 0.0 keeps the sum in double; an integer 0 would truncate at every step. Empty
  // lists sum to 0.
  const double area = std::accumulate(record->surface_areas.begin(), record->surface_areas.end(), 0.0);
  const double volume = std::accumulate(record->volumes.begin(), record->volumes.end(), 0.0);
  d.set("number", std::to_string(record->number));
  d.set("surface_area", number(area));
  d.set("surface_volumes", number(volume));
  if (kind == Kind::domain) {
    d.set("title", "Summary of all cavities (domains)");
    d.set("description", "a summary of all calculated cavities (domains)");
    d.set("surface_volumes_fractions", number(fraction(r, volume)));
  } else {
    d.set("title", "Summary of all cavities");
    d.set("description", kind == Kind::surface ? "a summary of all calculated surface based cavities"
                                               : "a summary of all calculated center based cavities");
    // The same percentage goes under a different key than for domains, as the two templates are
    // separate; renaming a key here means changing its template too.
    d.set("volume_fraction", number(fraction(r, volume)));
  }
  return {base + ".html", d};
}

std::pair<std::string, PageData> single_page(const CavityRecords& r, Kind kind, int index) {
  const core::CavitiesBase* record = record_of(r, kind);
  // Past this test the index lies in 0..number-1, which the helpers below rely on.
  if (!record || index < 0 || index >= record->number)
    return group_page(r, kind);
  Variables v;
  v.data.set("title", "Summary of one cavity (domain)");
  v.data.set("description", "a summary of one calculated cavity (domain)");
  v.data.set("index", std::to_string(index));
  v.data.set("number", std::to_string(index + 1));
  put_sizes(v, r, *record, index);
  put_shape(v, *record, index);
  if (kind == Kind::domain) {
    v.put("center", domain_centre(r, index));
    v.put("surface_cavity_index", first_cavity_with(r.surface, index));
    v.put("center_cavity_index", first_cavity_with(r.center, index));
    return {"domain.html", v.finish()};
  }
  // The domain kind has returned above, and record_of yields a core::Cavities for the two
  // remaining kinds, so the downcast is valid.
  const auto& cavities = static_cast<const core::Cavities&>(*record);
  mustache::list domains;
  if (static_cast<std::size_t>(index) < cavities.multicavities.size())
    for (const auto member : cavities.multicavities[static_cast<std::size_t>(index)]) {
      // A member whose centre cannot be placed is still listed, with its number alone: member 4
      // without a resolution gives just "5".
      PageData entry_data = domain_centre(r, member).value_or(PageData());
      entry_data.set("number", std::to_string(member + 1));
      domains.push_back(entry_data);
    }
  v.data.set("domains", domains);
  put_kind(v.data, kind);
  return {"cavity.html", v.finish()};
}

}  // namespace vitrel::gui::tabs::list_cavity
