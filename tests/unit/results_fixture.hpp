/*
 * Builds small pieces of results data in memory and writes them together to one path.
 * write_full_results_file first stores the structure, rings, domains and cavities through a
 * ResultsFile, closes it, and then adds the analysis groups one at a time with the save functions.
 * The same atoms go into every step, because a save for another structure would set the file aside
 * and start a new one.
 */
#pragma once
// A small, complete results file for the results-file tests: ten atoms (one Si,
// nine O) in a 10 A cube, two ring kinds, two domains with one surface cavity,
// and every analysis group, all consistent with each other.
#include <filesystem>
#include <memory>

#include "core/analysis_groups.hpp"
#include "core/results_file.hpp"

namespace vitrel::test {

// Only atoms 3 to 9 take shift as x; their y runs from -3 to 3 at z = 3. A shift of 0.5 thus gives
// a structure that differs in seven positions but not in elements or cell.
inline std::shared_ptr<core::Atoms> ten_atoms(double shift = 0) {
  core::Positions p(10, 3);
  p.row(0) << 0, 0, 0;
  p.row(1) << 1.6, 0, 0;
  p.row(2) << -1.6, 0, 0;
  for (int k = 3; k < 10; ++k) p.row(k) << shift, k - 6.0, 3;
  std::vector<std::string> elements(10, "O");
  elements[0] = "Si";
  auto atoms = std::make_shared<core::Atoms>(p, core::RadiiInput(2.8), elements, std::string_view("CUB 10.0"));
  atoms->original_file_data.emplace("glass.xyz", std::string("10\nCUB 10.0\n..."));
  return atoms;
}

inline core::Domains two_domains() {
  core::Domains d;
  d.number = 2;
  d.volumes = {1.5, 2.5};
  d.surface_areas = {6.0, 8.0};
  core::TriangleMesh mesh;
  // Steps of 0.25 are exact in binary, so the 36 values from 0 to 8.75 can be compared with ==.
  for (int i = 0; i < 18 * 2; ++i) mesh.values.push_back(i * 0.25);
  d.triangles = {mesh, core::TriangleMesh{}};
  d.centers = {{{1, 2, 3}}, {{4, 5, 6}}};
  d.critical_domains = {1};
  d.cyclic_area_indices = {0};
  return d;
}

inline core::Cavities one_cavity() {
  core::Cavities c;
  c.number = 1;
  c.volumes = {4.0};
  c.surface_areas = {9.0};
  c.triangles = {core::TriangleMesh{}};
  c.multicavities = {{0, 1}};
  return c;
}

// pdf of a structure with two element kinds: three pair columns.
inline core::PdfGroup small_pdf(double dr = 0.05) {
  core::PdfGroup pdf;
  pdf.dr = dr;
  pdf.dq = 0.1;
  pdf.qmin = 0.3;
  pdf.qmax = 0.5;
  pdf.r = {0.025, 0.075};
  pdf.q = {0.3, 0.4, 0.5};
  pdf.partial_gr = {2, 3, {1, 2, 3, 4, 5, 6}};
  pdf.gr_neutron = pdf.Gr_neutron = pdf.Tr_neutron = pdf.Nr_neutron = {0.5, 1.5};
  pdf.partial_sq = {3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  pdf.sq_neutron = pdf.sq_xray = {1, 1, 1};
  return pdf;
}

inline void write_full_results_file(const std::filesystem::path& path, const std::shared_ptr<core::Atoms>& atoms) {
  {
    core::ResultsFile out(path, core::ResultsFile::Mode::Write, atoms);
    out.rings_guttman = std::vector<core::RingIndices>{{0, 1, 2, 3, 4, 5}, {6, 7, 8, 9}};
    // Present but empty, which is not the same as a ring kind that was never set.
    out.rings_king = std::vector<core::RingIndices>{};
    out.domains = two_domains();
    out.surface_cavities = one_cavity();
    out.cavity_setting = core::CavitySetting{64, std::map<std::string, double>{{"O", 1.5}, {"Si", 2.0}}};
    out.close();
  }
  core::save_pdf(path, *atoms, small_pdf());
  core::CoordinationNumberGroup cn;
  cn.elements = {"O", "Si"};
  cn.coord_num = {1, 2, 4};
  cn.list_counts.rows = 2;
  cn.list_counts.columns = 3;
  // Row by row: two O with coordination number 2, then one Si with 4.
  cn.list_counts.values = {0, 2, 0, 0, 0, 1};
  core::save_coordination_number(path, *atoms, cn);
  core::BondAngleGroup ba;
  ba.nth = 2;
  ba.cth = {0, 90, 180};
  ba.ncth.rows = 1;
  ba.ncth.columns = 3;
  ba.ncth.values = {0, 1, 0};
  ba.trios = {"O-Si-O"};
  core::save_bond_angle(path, *atoms, ba);
  core::save_tetrahedra(path, *atoms, {{{0, 9}, {2}}, {{0.9, 0.5}, {0.25}}, {{"Si", "O", "2.0", 2.0}, {"O", "Si", "", 3.0}}});
}

}  // namespace vitrel::test
