#pragma once
// The pages of the cavity list browser: the variables of each page (summary,
// the three group pages, one domain, one cavity) and their rendering with the
// HTML templates kept beside the program.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <kainjow/mustache.hpp>

namespace vitrel::core {
class Atoms;
class Cavities;
class Domains;
}  // namespace vitrel::core

namespace vitrel::gui::tabs::list_cavity {

using PageData = kainjow::mustache::data;

// What the pages are made from; absent records were not computed.
struct CavityRecords {
  const core::Atoms* atoms = nullptr;
  const core::Domains* domains = nullptr;
  const core::Cavities* surface = nullptr;
  const core::Cavities* center = nullptr;
  std::optional<int> resolution;  // of the grid the stored domain centres belong to
};

enum class Kind { domain, surface, center };

// A template rendered with its variables; a template that is missing or does
// not parse gives a short page saying so.
std::string render_page(const std::filesystem::path& template_dir, const std::string& name, const PageData& data);

// Template name and variables of each page.
std::pair<std::string, PageData> summary_page(const CavityRecords& r);
std::pair<std::string, PageData> group_page(const CavityRecords& r, Kind kind);
// index is 0-based; an index outside the record gives the group page.
std::pair<std::string, PageData> single_page(const CavityRecords& r, Kind kind, int index);

// The position (Angstrom, relative to the cell centre) of grid point `point`
// of the discretization of the atoms' cell at `resolution`.
std::optional<std::array<double, 3>> grid_position(const core::Atoms& atoms, int resolution,
                                                   const std::array<double, 3>& point);

}  // namespace vitrel::gui::tabs::list_cavity
