#pragma once
// The analysis groups of the results file (`pdf`, `coordination_number`,
// `bond_angle`, `tetrahedra`) as plain records, each replaced as a whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/hdf5.hpp"

namespace vitrel::core {

// A row-major table of doubles.
struct Table {
  std::size_t rows = 0, columns = 0;
  std::vector<double> values;
  double operator()(std::size_t r, std::size_t c) const { return values[r * columns + c]; }
};

struct PdfGroup {
  double dr = 0, dq = 0, qmin = 0, qmax = 0;
  std::vector<double> r, q;
  Table partial_gr;  // (nr, P), columns in pair order
  std::vector<double> gr_neutron, Gr_neutron, Tr_neutron, Nr_neutron;
  Table partial_sq;  // (nq, P)
  std::vector<double> sq_neutron, sq_xray;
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

// Replace the group of that name in the results file (created when missing).
void save_pdf(const std::filesystem::path& path, const PdfGroup& pdf);
void save_coordination_number(const std::filesystem::path& path, const CoordinationNumberGroup& cn);
void save_bond_angle(const std::filesystem::path& path, const BondAngleGroup& ba);
void save_tetrahedra(const std::filesystem::path& path, const TetrahedraGroup& tetra);

// The group when the file has it; absent otherwise.
std::optional<PdfGroup> load_pdf(const std::filesystem::path& path);
std::optional<CoordinationNumberGroup> load_coordination_number(const std::filesystem::path& path);
std::optional<BondAngleGroup> load_bond_angle(const std::filesystem::path& path);
std::optional<TetrahedraGroup> load_tetrahedra(const std::filesystem::path& path);

}  // namespace vitrel::core
