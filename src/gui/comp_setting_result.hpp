#pragma once
// The desktop state of one loaded structure: its session (file, atoms, every
// analysis result, drawing parameters; pipeline/session.hpp) plus what only
// the window needs: its view settings and stored camera, the polyhedra of the
// last drawing and the cavity list's resolution. The main window keeps the
// current one; tabs and pages hold it by shared pointer.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/session.hpp"

namespace vitrel::config {
class Configuration;
}

namespace vitrel::gui {

using pipeline::CavityResult;
using pipeline::RingResult;

using Vec3d = std::array<double, 3>;
using IndexList = std::vector<int>;

// What the 3D view draws for one structure, and its stored camera.
struct VisualizationSettings {
  bool show_bounding_box = true;
  bool show_atoms = true;
  bool show_bonds = true;
  bool show_tetrahedra = false;
  bool show_cavity_domains = false;
  bool show_surface_cavities = false;
  bool show_center_cavities = false;
  std::optional<IndexList> vis_atom_idx;
  std::optional<IndexList> vis_tetrahedra_idx;
  std::optional<IndexList> vis_cavity_domain_idx;
  std::optional<IndexList> vis_surface_cavity_idx;
  std::optional<IndexList> vis_center_cavity_idx;
  std::optional<Vec3d> camera_position, camera_focal_point, camera_view_up;
  std::optional<double> camera_view_angle;  // degrees
};

class CompSettingResult : public pipeline::Session {
 public:
  // Also creates the configuration's cache directory when it is missing.
  CompSettingResult();

  config::Configuration* config;  // the program configuration, shared

  VisualizationSettings vis_settings;
  // Atom indices (centre first) of the polyhedra of the last polyhedron drawing.
  std::vector<std::vector<int>> polyhedra;
  std::vector<double> polyhedra_q;  // their tetrahedral order, same order
  std::optional<int> resolution;  // set by the cavity list

  // Tells records apart for the lifetime of the process (an address may be reused).
  const std::uint64_t serial;
};

using SettingsResultsPtr = std::shared_ptr<CompSettingResult>;

// Expands a leading "~" of the configuration's cache directory and creates
// it; the directory when it exists afterwards.
std::optional<std::filesystem::path> ensure_cache_dir();

}  // namespace vitrel::gui
