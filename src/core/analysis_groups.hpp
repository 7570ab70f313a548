#pragma once
// The analysis table: every group of the results file that an analysis
// stores, as a plain record and one declaration (see stored_analysis.hpp).
// A new analysis adds its record and declaration here and its name to
// `RecordAnalyses` at the end; saving, loading with checks, the session slot,
// the `results` printout and the fuzz template follow from that.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/atoms.hpp"
#include "core/cavity_results.hpp"
#include "core/hdf5.hpp"
#include "core/results_update.hpp"
#include "core/stored_analysis.hpp"
#include "core/table.hpp"

namespace vitrel::core {

// Atom indices of one ring, in ring order.
using RingIndices = std::vector<int>;

// Cutoff radii of a cavity calculation: absent, one radius for all, or per element.
using CutoffRadiiSetting = std::variant<std::monostate, double, std::map<std::string, double>>;

struct CavitySetting {
  int resolution = 0;
  CutoffRadiiSetting cutoff_radii;
};

// `cavity_setting`, `critical_domains` (in `domains`), `domains` and the cavity kinds present.
struct CavityGroups {
  CavitySetting setting;
  Domains domains;
  std::optional<Cavities> surface_cavities, center_cavities;
};

struct PdfGroup {
  double dr = 0, dq = 0, qmin = 0, qmax = 0;
  std::vector<double> r, q;
  Table partial_gr;  // (nr, P), columns in pair order
  std::vector<double> gr_neutron, Gr_neutron, Tr_neutron, Nr_neutron;
  Table partial_sq;  // (nq, P)
  std::vector<double> sq_neutron, sq_xray;
  // Set when the pairs stopped at rmax short of the half box: S(Q) then comes
  // from a truncated g(r). Stored as the scalar `rmax` only then.
  std::optional<double> rmax;
  // Beside the Faber-Ziman partials; empty when read from a file written
  // before they were stored. Ashcroft-Langreth partials (nq, P); Bhatia-Thornton
  // NN, NC, CC (nq, 3) for two element types only (else no columns); the
  // normalised neutron weights (P) and X-ray weights (nq, P), each row summing to 1.
  Table partial_sq_ashcroft_langreth, sq_bhatia_thornton;
  std::vector<double> weights_neutron;
  Table weights_xray;
  bool operator==(const PdfGroup&) const = default;
};

struct CoordinationNumberGroup {
  std::vector<std::string> elements;
  std::vector<std::int64_t> coord_num;
  Table list_counts;  // (E, C)
  bool operator==(const CoordinationNumberGroup&) const = default;
};

struct BondAngleGroup {
  std::int64_t nth = 0;
  std::vector<double> cth;         // nth + 1 bin angles, degrees
  Table ncth;                      // (K, nth + 1)
  std::vector<std::string> trios;  // "Si-O-Si"
  bool operator==(const BondAngleGroup&) const = default;
};

struct TetrahedraGroup {
  struct CenterCorner {
    std::string center, corner;
    std::string distance_text;  // as written (the table text or the shortest decimal text)
    double max_distance = 0;    // the text read as a number
    bool operator==(const CenterCorner&) const = default;
  };
  std::vector<std::vector<std::int64_t>> list_idx_center;
  std::vector<std::vector<double>> list_q;
  std::vector<CenterCorner> list_cc_dist;
  bool operator==(const TetrahedraGroup&) const = default;
};

// Network connectivity of formers and anions. Per atom (file order): `q` the n
// of Q^n of a former, `anion_formers` the distinct formers bonded to an anion
// (0 free, 1 non-bridging, 2 or more bridging); -1 for atoms of neither kind.
// Per former element: `q_counts` (F, n_max + 1) its formers with n bridging
// anions, the anions bonded to it and how many of those bridge. `linkage` one
// row per pair of former elements that share anions: a, b (indices into
// `formers`, a <= b) and the polyhedron pairs sharing one, two, three or more
// anions (corner, edge, face).
struct NetworkGroup {
  std::vector<std::string> formers, anions;
  std::vector<std::int64_t> q, anion_formers;
  CountTable q_counts;
  std::vector<std::int64_t> anions_around, bridging_around;
  CountTable linkage;  // (L, 5)
  bool operator==(const NetworkGroup&) const = default;
};

// Radical Voronoi tessellation: per atom (file order) the cell volume in A^3
// and the radius the atom took in A.
struct VoronoiGroup {
  std::vector<double> volumes, radii;
  bool operator==(const VoronoiGroup&) const = default;
};

// Pore space for one probe radius on a grid over the periodic cell. Per atom
// (file order) the radius it took. Volumes in A^3: where the probe centre fits
// (farther than atom radius + probe radius from every atom), split into the
// part in regions that percolate through the cell (accessible) and isolated
// pockets; the union of the probe spheres at those centres. Surface of the
// probe-centre space bordering accessible / isolated regions (A^2), whether the
// accessible part percolates along a, b, c (0/1), diameters of the largest
// included sphere and of the largest sphere that travels through the cell
// (overall and along a, b, c; 0 where none does). Pore-size distribution:
// bin edges of the diameter (A) and the free volume (A^3) whose largest
// containing sphere falls in each bin.
struct PoresGroup {
  double probe_radius = 0;
  std::int64_t resolution = 0;
  std::vector<std::int64_t> grid;  // points along a, b, c
  std::vector<double> radii;
  double cell_volume = 0, free_volume = 0;
  double probe_centre_volume = 0, accessible_volume = 0, non_accessible_volume = 0, probe_occupiable_volume = 0;
  double accessible_surface_area = 0, non_accessible_surface_area = 0;
  std::vector<std::int64_t> percolates;  // a, b, c
  double largest_included_sphere = 0, largest_free_sphere = 0;
  std::vector<double> largest_free_sphere_axes;  // a, b, c
  std::vector<double> psd_edges, psd_volumes;
  bool operator==(const PoresGroup&) const = default;
};

// The group in the results file of `atoms`: an atomic, locked update (see
// results_update.hpp). A missing file, a file of another structure or an
// unreadable one gives a new file holding the structure too.
UpdateOutcome save_pdf(const std::filesystem::path& path, const Atoms& atoms, const PdfGroup& pdf);
UpdateOutcome save_coordination_number(const std::filesystem::path& path, const Atoms& atoms,
                                       const CoordinationNumberGroup& cn);
UpdateOutcome save_bond_angle(const std::filesystem::path& path, const Atoms& atoms, const BondAngleGroup& ba);
UpdateOutcome save_tetrahedra(const std::filesystem::path& path, const Atoms& atoms,
                              const TetrahedraGroup& tetra);

// The group when the file has it; absent otherwise. With `atoms` (the structure
// read from the same file) it is also checked against them. Any fault: FileError
// "Cannot read results.".
std::optional<PdfGroup> load_pdf(const std::filesystem::path& path, const Atoms* atoms = nullptr);
std::optional<CoordinationNumberGroup> load_coordination_number(const std::filesystem::path& path,
                                                                const Atoms* atoms = nullptr);
std::optional<BondAngleGroup> load_bond_angle(const std::filesystem::path& path, const Atoms* atoms = nullptr);
std::optional<TetrahedraGroup> load_tetrahedra(const std::filesystem::path& path, const Atoms* atoms = nullptr);

// ---------------------------------------------------------------------------
// The declarations (see stored_analysis.hpp). `read` checks kinds and shapes,
// `check` what must fit the stored structure: pair columns, element symbols,
// atom indices; both throw h5::Error saying what does not fit.

struct StoredPdf {
  using Record = PdfGroup;
  static constexpr const char* name = "pdf";
  static constexpr const char* missing = "pdf result";
  static void write(h5::Group& group, const Record& r);
  static Record read(const h5::Group& group);
  static void check(const Record& r, const Atoms& atoms);
  static std::string summary(const Record& r);
  static Record example(const Atoms& atoms);
};

struct StoredCoordinationNumber {
  using Record = CoordinationNumberGroup;
  static constexpr const char* name = "coordination_number";
  static constexpr const char* missing = "coordination numbers";
  static void write(h5::Group& group, const Record& r);
  static Record read(const h5::Group& group);
  static void check(const Record& r, const Atoms& atoms);
  static std::string summary(const Record& r);
  static Record example(const Atoms& atoms);
};

struct StoredBondAngle {
  using Record = BondAngleGroup;
  static constexpr const char* name = "bond_angle";
  static constexpr const char* missing = "bond angles";
  static void write(h5::Group& group, const Record& r);
  static Record read(const h5::Group& group);
  static void check(const Record& r, const Atoms& atoms);
  static std::string summary(const Record& r);
  static Record example(const Atoms& atoms);
};

struct StoredTetrahedra {
  using Record = TetrahedraGroup;
  static constexpr const char* name = "tetrahedra";
  static constexpr const char* missing = "tetrahedral order";
  static void write(h5::Group& group, const Record& r);
  static Record read(const h5::Group& group);
  static void check(const Record& r, const Atoms& atoms);
  static std::string summary(const Record& r);
  static Record example(const Atoms& atoms);
};

struct StoredNetwork {
  using Record = NetworkGroup;
  static constexpr const char* name = "network";
  static constexpr const char* missing = "network connectivity";
  static void write(h5::Group& group, const Record& r);
  static Record read(const h5::Group& group);
  static void check(const Record& r, const Atoms& atoms);
  static std::string summary(const Record& r);
  static Record example(const Atoms& atoms);
};

struct StoredVoronoi {
  using Record = VoronoiGroup;
  static constexpr const char* name = "voronoi";
  static constexpr const char* missing = "Voronoi volumes";
  static void write(h5::Group& group, const Record& r);
  static Record read(const h5::Group& group);
  static void check(const Record& r, const Atoms& atoms);
  static std::string summary(const Record& r);
  static Record example(const Atoms& atoms);
};

struct StoredPores {
  using Record = PoresGroup;
  static constexpr const char* name = "pores";
  static constexpr const char* missing = "pore analysis";
  static void write(h5::Group& group, const Record& r);
  static Record read(const h5::Group& group);
  static void check(const Record& r, const Atoms& atoms);
  static std::string summary(const Record& r);
  static Record example(const Atoms& atoms);
};

// One ring kind's group ("rings_guttman"): rows of atom indices padded with -1.
// Its records need the structure: reading them without one is an error.
template <int Kind>
struct StoredRings {
  using Record = std::vector<RingIndices>;
  static constexpr std::array<const char*, 3> group_names = {"rings_guttman", "rings_king", "rings_primitive"};
  static constexpr std::array<const char*, 3> labels = {"guttman", "king", "primitive"};
  static constexpr const char* name = group_names[Kind];
  static constexpr const char* section = "Rings:";
  static constexpr std::array<const char*, 1> members = {name};
  static void write_root(h5::Group& root, const Record& rings);
  static std::optional<Record> read_root(const h5::Group& root, const Atoms* atoms);
  static std::vector<std::string> results_lines(const ResultsFile& file);
  // One ring through every atom; the king kind stays empty, the stored form of "none found".
  static Record example(const Atoms& atoms);
};
using StoredGuttmanRings = StoredRings<0>;
using StoredKingRings = StoredRings<1>;
using StoredPrimitiveRings = StoredRings<2>;

struct StoredCavities {
  using Record = CavityGroups;
  static constexpr const char* name = "cavities";
  static constexpr const char* section = "";  // its first line names it
  static constexpr std::array<const char*, 5> members = {"cavity_setting", "critical_domains", "domains",
                                                         "surface_cavities", "center_cavities"};
  static void write_root(h5::Group& root, const Record& r) {
    write_parts(root, r.setting, r.domains, r.surface_cavities, r.center_cavities);
  }
  // The same from the parts a results file keeps in its own members.
  static void write_parts(h5::Group& root, const CavitySetting& setting, const Domains& domains,
                          const std::optional<Cavities>& surface, const std::optional<Cavities>& center,
                          bool overwrite = true);
  static std::optional<Record> read_root(const h5::Group& root, const Atoms* atoms);
  static std::vector<std::string> results_lines(const ResultsFile& file);
  static Record example(const Atoms& atoms);
};

// An analysis over the frames of a trajectory: the group `frames_<name>`
// holds `frames` (int64, the frame numbers from 0 in selection order), `mean`
// (the equal-weight mean over them) and `frame{N}` per frame, each in the
// layout of the one-frame group.
template <typename R>
struct FramesGroup {
  std::vector<std::int64_t> frames;
  R mean;
  std::vector<R> per_frame;  // in the order of `frames`
  bool operator==(const FramesGroup&) const = default;
};

template <typename A>
struct StoredFrames {
  using Record = FramesGroup<typename A::Record>;
  static constexpr const char* missing = "result over frames";
  static void write(h5::Group& group, const Record& r) {
    group.write("frames", r.frames, {r.frames.size()});
    auto mean = group.create_group("mean");
    A::write(mean, r.mean);
    for (std::size_t k = 0; k < r.frames.size(); ++k) {
      auto frame = group.create_group(fmt::format("frame{}", r.frames[k]));
      A::write(frame, r.per_frame[k]);
    }
  }
  static Record read(const h5::Group& group) {
    Record r;
    const auto frames = group.read_i64("frames");
    if (frames.dims.size() != 1 || frames.data.empty())
      throw h5::Error("HDF5: 'frames' of a result over frames must list one or more frame numbers");
    r.frames = frames.data;
    std::set<std::int64_t> seen;
    for (const auto f : r.frames)
      if (f < 0 || !seen.insert(f).second)
        throw h5::Error(fmt::format("HDF5: frame {} of a result over frames is negative or listed twice", f));
    if (!group.has_group("mean")) throw h5::Error("HDF5: a result over frames has no 'mean' group");
    r.mean = A::read(group.open_group("mean"));
    for (const auto f : r.frames) {
      const std::string name = fmt::format("frame{}", f);
      if (!group.has_group(name)) throw h5::Error(fmt::format("HDF5: a result over frames lacks its group '{}'", name));
      r.per_frame.push_back(A::read(group.open_group(name)));
    }
    return r;
  }
  static void check(const Record& r, const Atoms& atoms) {
    A::check(r.mean, atoms);
    for (const auto& f : r.per_frame) A::check(f, atoms);
  }
  static std::string summary(const Record& r) {
    return fmt::format("mean of {} frames: {}", r.frames.size(), A::summary(r.mean));
  }
  static Record example(const Atoms& atoms) { return {{0, 2}, A::example(atoms), {A::example(atoms), A::example(atoms)}}; }
};

struct StoredPdfFrames : StoredFrames<StoredPdf> {
  static constexpr const char* name = "frames_pdf";
};
struct StoredCoordinationNumberFrames : StoredFrames<StoredCoordinationNumber> {
  static constexpr const char* name = "frames_coordination_number";
};
struct StoredBondAngleFrames : StoredFrames<StoredBondAngle> {
  static constexpr const char* name = "frames_bond_angle";
};

// Analyses whose record is what sessions, scripts and pages hold.
using RecordAnalyses = AnalysisList<StoredPdf, StoredCoordinationNumber, StoredBondAngle, StoredTetrahedra,
                                    StoredNetwork, StoredVoronoi, StoredPores,
                                    StoredPdfFrames, StoredCoordinationNumberFrames, StoredBondAngleFrames>;
using AnalysisRecords = RecordAnalyses::Records;

// Every stored analysis, in the order of the `results` printout. Rings and
// cavities live in their own members of a results file and in live forms in
// a session (ring drivers, the cavity record).
using StoredAnalyses = decltype(joined(
    AnalysisList<StoredGuttmanRings, StoredKingRings, StoredPrimitiveRings, StoredCavities>{}, RecordAnalyses{}));

}  // namespace vitrel::core
