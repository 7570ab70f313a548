#pragma once
// The analysis groups of the results file (`pdf`, `coordination_number`,
// `bond_angle`, `tetrahedra`) as plain records, each replaced as a whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/atoms.hpp"
#include "core/hdf5.hpp"
#include "core/results_update.hpp"
#include "core/table.hpp"

namespace vitrel::core {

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
};

struct CoordinationNumberGroup {
  std::vector<std::string> elements;
  std::vector<std::int64_t> coord_num;
  Table list_counts;  // (E, C)
};

struct BondAngleGroup {
  std::int64_t nth = 0;
  std::vector<double> cth;         // nth + 1 bin angles, degrees
  Table ncth;                      // (K, nth + 1)
  std::vector<std::string> trios;  // "Si-O-Si"
};

struct TetrahedraGroup {
  struct CenterCorner {
    std::string center, corner;
    std::string distance_text;  // as written (the table text or the shortest decimal text)
    double max_distance = 0;    // the text read as a number
  };
  std::vector<std::vector<std::int64_t>> list_idx_center;
  std::vector<std::vector<double>> list_q;
  std::vector<CenterCorner> list_cc_dist;
};

void write_pdf_group(h5::Group& group, const PdfGroup& pdf);
void write_coordination_number_group(h5::Group& group, const CoordinationNumberGroup& cn);
void write_bond_angle_group(h5::Group& group, const BondAngleGroup& ba);
void write_tetrahedra_group(h5::Group& group, const TetrahedraGroup& tetra);

PdfGroup read_pdf_group(const h5::Group& group);
CoordinationNumberGroup read_coordination_number_group(const h5::Group& group);
BondAngleGroup read_bond_angle_group(const h5::Group& group);
TetrahedraGroup read_tetrahedra_group(const h5::Group& group);

// Checks a group read from a file against the structure stored with it: pair
// columns, element symbols, atom indices. h5::Error says what does not fit.
void check_against(const PdfGroup& pdf, const Atoms& atoms);
void check_against(const CoordinationNumberGroup& cn, const Atoms& atoms);
void check_against(const BondAngleGroup& ba, const Atoms& atoms);
void check_against(const TetrahedraGroup& tetra, const Atoms& atoms);

// Replace the group of that name in the results file of `atoms`: an atomic,
// locked update (see results_update.hpp). A missing file, a file of another
// structure or an unreadable one gives a new file holding the structure too.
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

struct AnalysisGroups {
  std::optional<PdfGroup> pdf;
  std::optional<CoordinationNumberGroup> coordination_number;
  std::optional<BondAngleGroup> bond_angle;
  std::optional<TetrahedraGroup> tetrahedra;
};

// Every analysis group present under the root, each checked; h5::Error on a fault.
AnalysisGroups read_analysis_groups(const h5::Group& root, const Atoms* atoms);

}  // namespace vitrel::core
