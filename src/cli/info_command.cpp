// vitrel-cli info FILE: format, frames, cell, composition, densities, bond
// lengths and the coordination summary of one frame.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <map>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/validators.hpp"
#include "core/atomic_masses.hpp"
#include "core/io/text_lines.hpp"
#include "core/neighbour_grid.hpp"

namespace vitrel::cli {

namespace {

// Converts the summed atomic masses, taken in g/mol, into grams for the mass density.
constexpr double avogadro = 6.02214076e23;

// Filled while the command line is parsed. Empty elements and bonds mean that the option was not
// given, and both go unchanged to load_structure.
struct InfoOptions {
  std::string file, elements;
  int frame = 0;
  std::vector<std::string> bonds;
};

// Without a cell the function returns early, so cell_type, volume_A3, lattice_vectors_A and rmax_A
// are missing from the JSON rather than null. A reader of the document has to test for these keys;
// the two density keys of print_composition, by contrast, are present in every case.
void print_cell(core::Atoms& atoms, const core::FileInfo& info, Json& doc) {
  // The cell string is the file's comment line when it is free text: shortened
  // and with control bytes escaped.
  const std::string cell_text = info.volumestr ? core::io::excerpt(*info.volumestr, 120) : "none";
  text("Cell:            {}\n", cell_text);
  text("Cell guessed:    {}\n", info.volume_guessed ? "yes" : "no");
  doc["cell"] = info.volumestr ? Json(cell_text) : Json(nullptr);
  doc["cell_guessed"] = info.volume_guessed;
  const core::CellPtr& cell = atoms.volume;
  if (!cell) return;
  text("Cell type:       {}\n", cell->description());
  doc["cell_type"] = cell->description();
  if (auto volume = cell->cell_volume()) {
    text("Volume:          {:f} A^3\n", *volume);
    doc["volume_A3"] = *volume;
  }
  // Points into the cell object and copies nothing, so it is valid only as long as atoms.volume
  // is. It stays null for a cell that is neither a parallelepiped nor hexagonal, and the lattice
  // vector block is then skipped.
  const std::array<core::Vec3, 3>* vectors = nullptr;
  if (const auto* box = cell->parallelepiped()) vectors = &box->translation_vectors;
  else if (const auto* hex = cell->hexagonal()) vectors = &hex->translation_vectors;
  if (vectors) {
    text("Lattice vectors (A):\n");
    Json rows = Json::array();
    for (int k = 0; k < 3; ++k) {
      const core::Vec3& v = (*vectors)[k];
      text("  a{}: {:12.6f} {:12.6f} {:12.6f}\n", k + 1, v.x(), v.y(), v.z());
      rows.push_back({v.x(), v.y(), v.z()});
    }
    doc["lattice_vectors_A"] = rows;
  }
  // Asked again because the vectors above may have come from a hexagonal cell, which gets lattice
  // vectors but no rmax.
  if (const auto* box = cell->parallelepiped()) {
    const double rmax = core::d(box->vectors(), box->truncated);
    text("rmax:            {:f} A\n", rmax);
    doc["rmax_A"] = rmax;
  }
}

void print_composition(const core::Atoms& atoms, Json& doc) {
  text("Atoms:           {}\n", atoms.number);
  text("Composition:\n");
  doc["atoms"] = atoms.number;
  Json composition = Json::object();
  // The mass is complete only if every element has a known atomic mass. One unknown symbol clears
  // masses_known, as a partial sum would give too low a density.
  double mass = 0;
  bool masses_known = true;
  for (std::size_t k = 0; k < atoms.symbols.size(); ++k) {
    text("  {:<4} {:>10d} {:>10.6f}\n", atoms.symbols[k], atoms.ni[k], atoms.frac[k]);
    composition[atoms.symbols[k]] = {{"atoms", atoms.ni[k]}, {"fraction", atoms.frac[k]}};
    if (auto m = core::atomic_mass(atoms.symbols[k])) mass += *m * atoms.ni[k];
    else masses_known = false;
  }
  doc["composition"] = composition;
  // Both keys start as null and are overwritten only once a value exists, so the branches below
  // that print n/a need not touch the JSON.
  doc["number_density_per_A3"] = nullptr;
  doc["mass_density_g_per_cm3"] = nullptr;
  // Empty both when there is no cell and when the cell cannot state a volume. The test for a
  // positive value then keeps the divisions from dividing by zero.
  const auto volume = atoms.volume ? atoms.volume->cell_volume() : std::nullopt;
  if (volume && *volume > 0) {
    text("Number density:  {:f} atoms/A^3\n", atoms.number / *volume);
    doc["number_density_per_A3"] = atoms.number / *volume;
    if (masses_known) {
      // 1 A^3 is 1e-24 cm^3. One Si and two O atoms, 60.08 g/mol together, in 45.3 A^3 give 60.08
      // / 6.02214076e23 / 45.3e-24 = 2.20 g/cm^3.
      const double density = mass / avogadro / (*volume * 1e-24);
      text("Mass density:    {:f} g/cm^3\n", density);
      doc["mass_density_g_per_cm3"] = density;
    } else {
      text("Mass density:    n/a (no atomic mass for an element)\n");
    }
  } else {
    text("Number density:  n/a (no cell volume)\n");
    text("Mass density:    n/a (no cell volume)\n");
  }
}

// The bond lengths are written before the bond list is requested, so they still appear when the
// cell is too small for bonds to be determined. In that case bonds is null and the coordination
// key is left out.
void print_bonds(core::Atoms& atoms, Json& doc) {
  text("Bond lengths (A):\n");
  Json lengths = Json::object();
  if (atoms.bond_lengths)
    for (const auto& entry : atoms.bond_lengths->entries) {
      text("  {:<9} {:f}\n", entry.first + "-" + entry.second, entry.length);
      lengths[entry.first + "-" + entry.second] = entry.length;
    }
  doc["bond_lengths_A"] = lengths;
  const auto& bonds = atoms.bonds();
  if (!bonds) {
    text("Bonds:           n/a (the cell is too small for these bond lengths)\n");
    doc["bonds"] = nullptr;
    return;
  }
  // Each bond stands in the lists of both its atoms, hence the halving. A lone Si with four O
  // neighbours has lists of 4, 1, 1, 1 and 1 entries: 8 ends, 4 bonds.
  std::size_t ends = 0;
  for (const auto& list : *bonds) ends += list.size();
  text("Bonds:           {}\n", ends / 2);
  text("Coordination:\n");
  doc["bonds"] = ends / 2;
  Json coordination = Json::object();
  // Scans all atoms once per element, and the ordered map makes the histogram come out by rising
  // coordination number. Element i and bond list i belong to the same atom, so both must keep the
  // same order.
  for (const std::string& symbol : atoms.symbols) {
    std::map<std::size_t, int> histogram;
    std::size_t total = 0;
    int count = 0;
    for (int i = 0; i < atoms.number; ++i) {
      if (atoms.elements[i] != symbol) continue;
      const std::size_t cn = (*bonds)[i].size();
      ++histogram[cn];
      total += cn;
      ++count;
    }
    std::string parts;
    Json atoms_with = Json::object();
    for (const auto& [cn, n] : histogram) {
      parts += fmt::format(" {}:{}", cn, n);
      atoms_with[std::to_string(cn)] = n;
    }
    // Coordination numbers 4, 4 and 3 give 11 / 3 = 3.6667. An element without atoms gets a mean
    // of 0 instead of a division by zero.
    const double mean = count ? double(total) / count : 0.0;
    text("  {:<4} mean {:.4f}  histogram (CN:atoms){}\n", symbol, mean, parts);
    coordination[symbol] = {{"mean", mean}, {"atoms_with_bonds", atoms_with}};
  }
  doc["coordination"] = coordination;
}

// Loading comes first, so a file that cannot be read throws before a line of the report is
// written. The atoms reference points into loaded, which has to outlive the three print calls.
void run_info(const InfoOptions& opt) {
  LoadedStructure loaded = load_structure(opt.file, opt.frame, opt.elements, opt.bonds);
  core::Atoms& atoms = loaded.atoms;
  const core::FileInfo& info = loaded.reader->info();
  Json& doc = json_document();
  text("File:            {}\n", loaded.reader->path);
  text("Format:          {}\n", loaded.reader->format());
  // A reader that does not know its frame count is reported with 0 frames, in the text and in the
  // JSON alike.
  text("Frames:          {}\n", info.num_frames.value_or(0));
  text("Frame:           {}\n", opt.frame);
  doc["file"] = loaded.reader->path;
  doc["format"] = loaded.reader->format();
  doc["frame_count"] = info.num_frames.value_or(0);
  doc["frame"] = opt.frame;
  print_cell(atoms, info, doc);
  print_composition(atoms, doc);
  print_bonds(atoms, doc);
}

}  // namespace

// The options are held by a shared pointer because parsing fills them after this function has
// returned; the copy in the callback keeps them alive. The callback runs inside app.parse, so what
// run_info throws reaches the handlers in main.
void add_info_command(CLI::App& app) {
  auto opt = std::make_shared<InfoOptions>();
  CLI::App* cmd = app.add_subcommand("info", "Describe one frame of a structure file");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements,--types", opt->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_bond_option(cmd, opt->bonds);
  add_json_flag(cmd);
  cmd->callback([opt] { run_info(*opt); });
}

}  // namespace vitrel::cli
