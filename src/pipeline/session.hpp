#pragma once
// The state of one structure under analysis, without any view of it: the
// structure file, its atoms, the results stored for each analysis and the
// drawing parameter record. A session reloads its results file, creates it
// and saves each analysis into it; every such file access of the desktop
// application, the command line and scripts goes through here, and here only
// through the results file's checked, atomic update path (core/results_update).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"
#include "core/cavity_results.hpp"
#include "core/results_file.hpp"
#include "util/progress.hpp"

namespace vitrel::config {
class ParameterConfiguration;
}
namespace vitrel::core {
class Atoms;
}
namespace vitrel::computation {
class RINGs;
class Ring;
enum class RingType : int;
}  // namespace vitrel::computation

namespace vitrel::pipeline {

// One enumeration driver per ring kind; absent until computed or reloaded.
struct RingResult {
  std::shared_ptr<computation::RINGs> guttman_ring, king_ring, primitive_ring;
  // Read by the scripting functions only; the desktop flow never sets it.
  std::shared_ptr<std::vector<computation::Ring>> rings;

  bool any() const { return guttman_ring || king_ring || primitive_ring; }
  // The driver of a kind that has a results-file group (not PRIMITIVE_KING).
  std::shared_ptr<computation::RINGs>& of(computation::RingType type);
  const std::shared_ptr<computation::RINGs>& of(computation::RingType type) const;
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

class Session {
 public:
  Session();
  virtual ~Session();
  // Records are shared by pointer; a copy would cut a derived record's part off.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::optional<std::string> filepath;  // the structure file
  // Where the results file goes when the structure's folder takes no new
  // files (pipeline/results_location.hpp); empty: always beside the structure.
  std::filesystem::path results_dir;
  std::shared_ptr<core::Atoms> atoms;
  std::shared_ptr<config::ParameterConfiguration> config_vis;  // drawing parameters, set by the edit dock

  // Analysis results; a present record means "computed" (pdf present <=> pdf.q present).
  RingResult ring;
  CavityResult cavity;
  core::AnalysisRecords analyses;  // one slot per analysis of the table
  // The slots under the names the pages and scripts use.
  std::optional<core::PdfGroup>& pdf = analyses.get<core::StoredPdf>();
  std::optional<core::BondAngleGroup>& bond_angle = analyses.get<core::StoredBondAngle>();
  std::optional<core::CoordinationNumberGroup>& coord_num = analyses.get<core::StoredCoordinationNumber>();
  std::optional<core::TetrahedraGroup>& tetrahedra = analyses.get<core::StoredTetrahedra>();

  std::optional<int> frame;            // number of frames of the structure file
  int frame_index = 0;                 // the frame these atoms and results are of
  std::optional<std::string> version;  // of the results file the session was reloaded from

  // "None" without a file path, else the file's base name with extension;
  // for a file of several frames followed by " (frame K)".
  std::string display_name() const;
  // The results file: beside the structure file (same stem, ".hdf5"; a frame
  // after the first has its own, see core::results_path_for), or in
  // `results_dir` when the structure's folder takes no files; absent without
  // a structure file.
  std::optional<std::filesystem::path> results_path() const;

  // Replaces atoms, version and every stored result by what the results file
  // holds; FileError "Cannot read results." (and the session unchanged) when
  // the file cannot be read or holds no structure; util::Cancelled (the
  // session unchanged too) when a stop is requested on `progress`.
  void load_results(const std::filesystem::path& path, util::Progress& progress = util::no_progress());

  // Each writes to `results_path()` through the checked, atomic update and
  // then remembers the file as written by this process (no check before this
  // process reads it again). A current file of another structure, or one that
  // cannot be read, is kept under a new name (see the outcome). ValueError
  // when the session lacks the structure file, the atoms or the result.
  core::UpdateOutcome create_results_file() const;
  // The slot of an analysis of the table (ValueError "No <missing> to save.").
  template <typename A>
  core::UpdateOutcome save() const {
    const auto& record = analyses.get<A>();
    return save_group(A::name, A::missing, record ? std::function([&](const std::filesystem::path& path) {
      return core::save_analysis<A>(path, *atoms, *record);
    }) : nullptr);
  }
  core::UpdateOutcome save_pdf() const { return save<core::StoredPdf>(); }
  // GUTTMAN, KING or PRIMITIVE: the rings of that kind's driver.
  core::UpdateOutcome save_rings(computation::RingType type) const;
  // The bond table (when the atoms have one) and the rings of every kind
  // present, in one update: what the ring tab stores after a calculation.
  // ValueError without any rings.
  core::UpdateOutcome save_ring_results() const;
  core::UpdateOutcome save_coordination_number() const { return save<core::StoredCoordinationNumber>(); }
  core::UpdateOutcome save_bond_angle() const { return save<core::StoredBondAngle>(); }
  core::UpdateOutcome save_tetrahedra() const { return save<core::StoredTetrahedra>(); }
  // The cavity groups (`cavity_setting`, `critical_domains`, `domains` and the
  // cavity kinds present); ValueError without domains or resolution.
  core::UpdateOutcome save_cavities() const;
  // The structure's bond table as `atoms/bond_lengths`.
  core::UpdateOutcome save_bond_lengths() const;

 private:
  std::filesystem::path writable_results_path(const char* what) const;
  using GroupWrite = std::function<core::UpdateOutcome(const std::filesystem::path&)>;
  core::UpdateOutcome save_group(const char* name, const char* missing, const GroupWrite& write) const;
};

}  // namespace vitrel::pipeline
