// Writes a results file and a frame-wise results file with every group filled,
// for the interoperability tests that read them with h5py.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/analysis_groups.hpp"
#include "core/file.hpp"
#include "core/io/hdf5_file.hpp"
#include "core/results_file.hpp"

using namespace vitrel::core;

namespace {

// Gives two domains, so the lists with one entry per domain hold two values. The second mesh is
// left empty, which puts a filled and an empty triangle list side by side in the file.
Domains domains() {
  Domains d;
  d.timestamp = {2024, 3, 4, 5, 6, 7, 890000};
  d.number = 2;
  d.volumes = {1.5, 2.5};
  d.surface_areas = {6.0, 8.0};
  TriangleMesh mesh;
  for (int i = 0; i < 36; ++i) mesh.values.push_back(i * 0.5);  // two triangles
  d.triangles = {mesh, TriangleMesh{}};
  d.centers = {{{1, 2, 3}}, {{4, 5, 6}}};
  d.critical_domains = {1};
  Positions centres(2, 3);
  centres << 0.1, 0.2, 0.3, 0.4, 0.5, 0.6;
  d.mass_centers = centres;
  d.squared_gyration_radii = std::vector<double>{0.25, 0.5};
  d.asphericities = std::vector<double>{0.1, 0.2};
  d.acylindricities = std::vector<double>{0.01, 0.02};
  d.anisotropies = std::vector<double>{0.3, 0.4};
  d.characteristic_radii = std::vector<double>{0.7, 0.8};
  d.cyclic_area_indices = {0};
  return d;
}

// The single cavity has an empty mesh, and its one multicavity entry groups two indices, 0 and 1.
Cavities cavities() {
  Cavities c;
  c.timestamp = {2024, 3, 4, 5, 6, 7, 0};
  c.number = 1;
  c.volumes = {4.0};
  c.surface_areas = {9.0};
  c.triangles = {TriangleMesh{}};
  c.multicavities = {{0, 1}};
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_results_fixture DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const auto structure = dir / "glass.xyz";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before File::open reads it. DIR must already exist, since ofstream creates no
  // directories.
  std::ofstream(structure) << "4\nCUB 10.0\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 0\nNa 3 3 3\n";

  auto atoms = std::make_shared<Atoms>(File::open(structure.string())->getatoms());
  {
    // The block ends the writer's life before the save functions below work on the same path.
    ResultsFile out(results_path_for(structure), ResultsFile::Mode::Write, atoms);
    out.rings_guttman = std::vector<RingIndices>{{0, 1, 2, 3, 0, 1}, {0, 1, 2, 3}};
    out.rings_king = std::vector<RingIndices>{};
    out.domains = domains();
    out.surface_cavities = cavities();
    out.cavity_setting = CavitySetting{64, std::map<std::string, double>{{"Na", 2.2}, {"O", 1.5}, {"Si", 2.0}}};
    out.close();
  }
  const auto path = results_path_for(structure);
  // Table sizes must match their axes: three elements give 3 * 4 / 2 = 6 pairs, so two distances
  // need 2 x 6 = 12 values and three q points need 3 x 6 = 18.
  PdfGroup pdf{0.05, 0.1, 0.3, 0.5, {0.025, 0.075}, {0.3, 0.4, 0.5}, {2, 6, std::vector<double>(12, 1.0)},
               {1, 2}, {3, 4}, {5, 6}, {7, 8}, {3, 6, std::vector<double>(18, 2.0)}, {1, 1, 1}, {2, 2, 2}};
  save_pdf(path, *atoms, pdf);
  save_coordination_number(path, *atoms, {{"Na", "O", "Si"}, {0, 1, 2}, {3, 3, {1, 0, 0, 0, 2, 0, 0, 0, 1}}});
  save_bond_angle(path, *atoms, {2, {0, 90, 180}, {1, 3, {0, 1, 0}}, {"O-Si-O"}});
  // Centres and values are parallel and ragged: two entries for the first group, one for the
  // second.
  save_tetrahedra(path, *atoms, {{{0, 3}, {2}}, {{0.9, 0.5}, {0.25}}, {{"Si", "O", "2.0", 2.0}, {"Na", "O", "", 3.0}}});

  auto frames = io::HDF5File::fromInputFile((dir / "frames.hdf5").string(), structure.string());
  Results results(structure.string(), 0, 64, atoms, domains(), cavities(), cavities());
  frames->addresults(results);
  return 0;
}
