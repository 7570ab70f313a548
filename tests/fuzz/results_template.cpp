/*
 * Writes a small results file into the scratch directory with the core writers, reads it back as a
 * string and deletes it. build_template() sets the order: ResultsFile creates the file in Write
 * mode and is closed, then the analysis groups and after them the frame-wise groups go to the same
 * path. The records from domains() and cavities() go into both the top-level results and those of
 * frame 0. Their timestamps come from fixed_time(), so they do not change between runs.
 * results_template() keeps the finished string for later calls.
 */
#include "results_template.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>

#include "core/analysis_groups.hpp"
#include "core/io/hdf5_file.hpp"
#include "core/io/result_info.hpp"
#include "core/results_file.hpp"
#include "fuzz_support.hpp"

namespace vitrel::fuzz {

namespace {

// Si and O alternating on a hexagon of side 1.6 A: one six-membered ring.
std::shared_ptr<core::Atoms> ring_structure() {
  core::Positions positions(6, 3);
  std::vector<std::string> elements;
  // Steps of 60 degrees on a circle of radius 1.6 also put neighbours 1.6 apart. For k = 1 the
  // atom lies at about (0.8, 1.386, 0).
  for (int k = 0; k < 6; ++k) {
    const double angle = k * std::numbers::pi / 3;
    positions.row(k) << 1.6 * std::cos(angle), 1.6 * std::sin(angle), 0.0;
    elements.push_back(k % 2 == 0 ? "Si" : "O");
  }
  auto atoms = std::make_shared<core::Atoms>(positions, core::RadiiInput{}, elements, "CUB 10.0");
  atoms->original_file_data.emplace("ring.xyz", std::string("6\nCUB 10.0\nSi 1.6 0 0\n"));
  return atoms;
}

util::DateTime fixed_time() { return util::DateTime{2024, 1, 2, 3, 4, 5, 250000}; }

// Gives the per-item lists `number` entries, so they agree in length. With number = 2 the volumes
// are 1.5 and 2.5 and the areas 6 and 7. Index 0 in cyclic_area_indices needs number to be at
// least 1.
void fill_base(core::CavitiesBase& record, int number) {
  record.timestamp = fixed_time();
  record.number = number;
  for (int i = 0; i < number; ++i) {
    record.volumes.push_back(1.5 + i);
    record.surface_areas.push_back(6.0 + i);
    core::TriangleMesh mesh;
    // 18 values make two planes of 9, and the first holds three vertices of three coordinates: one
    // triangle.
    for (int v = 0; v < 18; ++v) mesh.values.push_back(0.25 * v);
    record.triangles.push_back(mesh);
  }
  core::Positions centres(number, 3);
  centres.setConstant(0.5);
  record.mass_centers = centres;
  record.squared_gyration_radii = std::vector<double>(number, 0.3);
  record.asphericities = std::vector<double>(number, 0.1);
  record.acylindricities = std::vector<double>(number, 0.05);
  record.anisotropies = std::vector<double>(number, 0.02);
  record.characteristic_radii = std::vector<double>(number, 0.7);
  record.cyclic_area_indices = {0};
}

core::Domains domains() {
  core::Domains d;
  fill_base(d, 2);
  d.centers = {{{1, 2, 3}}, {{4, 5, 6}}};
  d.critical_domains = {1};
  return d;
}

core::Cavities cavities() {
  core::Cavities c;
  fill_base(c, 1);
  // The one cavity joins domains 0 and 1, the two that domains() creates; the indices must stay
  // below that count.
  c.multicavities = {{0, 1}};
  return c;
}

void write_analysis_groups(const std::filesystem::path& path, const core::Atoms& atoms) {
  core::PdfGroup pdf;
  pdf.dr = 0.05;
  pdf.dq = 0.05;
  pdf.qmin = 0.3;
  pdf.qmax = 25;
  pdf.r = {0.05, 0.1};
  pdf.q = {0.3, 0.35};
  pdf.partial_gr = core::Table{2, 3, {0, 1, 2, 3, 4, 5}};
  pdf.partial_sq = core::Table{2, 3, {1, 1, 1, 1, 1, 1}};
  pdf.gr_neutron = pdf.Gr_neutron = pdf.Tr_neutron = pdf.Nr_neutron = {0.5, 1.5};
  pdf.sq_neutron = pdf.sq_xray = {1.0, 1.1};
  core::save_pdf(path, atoms, pdf);

  core::CoordinationNumberGroup cn;
  cn.elements = {"O", "Si"};
  cn.coord_num = {2, 3};
  cn.list_counts = core::Table{2, 2, {3, 0, 0, 3}};
  core::save_coordination_number(path, atoms, cn);

  core::BondAngleGroup ba;
  ba.nth = 2;
  // nth = 2 means steps of 180 / 2 = 90 degrees and so nth + 1 = 3 angles, matching the three
  // columns of ncth.
  ba.cth = {0, 90, 180};
  ba.ncth = core::Table{1, 3, {0, 1, 0}};
  ba.trios = {"Si-O-Si"};
  core::save_bond_angle(path, atoms, ba);

  core::TetrahedraGroup tetra;
  tetra.list_idx_center = {{0, 2, 4}, {2}};
  tetra.list_q = {{0.9, 0.8, 0.7}, {0.5}};
  tetra.list_cc_dist = {{"Si", "O", "1.8", 1.8}, {"Si", "Si", "3.2", 3.2}};
  core::save_tetrahedra(path, atoms, tetra);
}

// `atoms/frame0`, `results/frame0/resolution64` and `info` as the calculation cache keeps them.
void write_frame_wise_groups(const std::filesystem::path& path, const std::shared_ptr<core::Atoms>& atoms) {
  core::io::HDF5File frames(path.string(), std::string("ring.xyz"));
  frames.writeresults(core::Results(path.string(), 0, 64, atoms, domains(), cavities(), cavities()));
  core::io::ResultInfo info;
  info.num_frames = 1;
  info.volumestr = "CUB 10.0";
  info.sourcefilepath = "ring.xyz";
  // Resolution 64 and frame 0 must match the Results written above for the entry to describe them.
  info[64].domains.set(0, fixed_time());
  info[64].surface_cavities.set(0, fixed_time());
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadWrite);
  auto group = file.root().require_group("info");
  info.tohdf(group);
  file.close();
}

std::string build_template() {
  const auto path = scratch_dir() / "template.hdf5";
  const auto atoms = ring_structure();
  {
    core::ResultsFile file(path, core::ResultsFile::Mode::Write, atoms);
    file.rings_guttman = std::vector<core::RingIndices>{{0, 1, 2, 3, 4, 5}};
    file.rings_king = std::vector<core::RingIndices>{};
    file.rings_primitive = std::vector<core::RingIndices>{{0, 1, 2, 3, 4, 5}};
    file.domains = domains();
    file.surface_cavities = cavities();
    file.center_cavities = cavities();
    file.cavity_setting = core::CavitySetting{64, std::map<std::string, double>{{"O", 1.5}, {"Si", 2.0}}};
    file.close();
  }
  write_analysis_groups(path, *atoms);
  write_frame_wise_groups(path, atoms);

  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace

const std::string& results_template() {
  // Built on the first call; the returned reference stays valid until the program's static objects
  // are destroyed.
  static const std::string bytes = build_template();
  return bytes;
}

}  // namespace vitrel::fuzz
