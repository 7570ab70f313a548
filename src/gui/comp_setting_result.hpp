#pragma once
// The desktop state of one loaded structure: its file, atoms, every analysis
// result computed for it, its drawing parameters and its own view settings.
// The main window keeps the current one; tabs and pages hold it by shared pointer.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"
#include "core/cavity_results.hpp"
#include "core/results_file.hpp"

namespace vitrel::config {
class Configuration;
class ParameterConfiguration;
}  // namespace vitrel::config
namespace vitrel::core {
class Atoms;
}
namespace vitrel::computation {
class RINGs;
class Ring;
}  // namespace vitrel::computation

namespace vitrel::gui {

// One enumeration driver per ring kind; absent until computed or reloaded.
struct RingResult {
  std::shared_ptr<computation::RINGs> guttman_ring, king_ring, primitive_ring;
  // Read by the scripting functions only; the desktop flow never sets it.
  std::shared_ptr<std::vector<computation::Ring>> rings;

  bool any() const { return guttman_ring || king_ring || primitive_ring; }
};

// The cavity record: after a reload the results file's groups; a later
// cavity calculation replaces it. A present `domains` means "computed".
struct CavityResult {
  std::optional<int> resolution;
  core::CutoffRadiiSetting cutoff_radii;
  std::optional<core::Domains> domains;
  std::optional<core::Cavities> surface_cavities;
  std::optional<core::Cavities> center_cavities;
};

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

class CompSettingResult {
 public:
  // Also creates the configuration's cache directory when it is missing.
  CompSettingResult();

  std::optional<std::string> filepath;
  std::shared_ptr<core::Atoms> atoms;
  config::Configuration* config;                        // the program configuration, shared
  std::shared_ptr<config::ParameterConfiguration> config_vis;  // set by the edit dock

  // Analysis results; a present record means "computed" (pdf present <=> pdf.q present).
  RingResult ring;
  std::optional<core::PdfGroup> pdf;
  std::optional<core::BondAngleGroup> bond_angle;
  std::optional<core::CoordinationNumberGroup> coord_num;
  std::optional<core::TetrahedraGroup> tetrahedra;
  CavityResult cavity;

  VisualizationSettings vis_settings;
  std::optional<int> frame;
  std::optional<std::string> version;  // of the results file it was reloaded from
  // Atom indices (centre first) of the polyhedra of the last polyhedron drawing.
  std::vector<std::vector<int>> polyhedra;
  std::optional<int> resolution;  // set by the cavity list

  // "None" without a file path, else the file's base name with extension.
  std::string display_name() const;

  // Tells records apart for the lifetime of the process (an address may be reused).
  const std::uint64_t serial;
};

using SettingsResultsPtr = std::shared_ptr<CompSettingResult>;

// Expands a leading "~" of the configuration's cache directory and creates it.
void ensure_cache_dir();

}  // namespace vitrel::gui
