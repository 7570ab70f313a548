// vitrel-cli info FILE: format, frames, cell, composition, densities, bond
// lengths and the coordination summary of one frame.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/validators.hpp"
#include "core/atomic_masses.hpp"
#include "core/io/text_lines.hpp"
#include "core/neighbour_grid.hpp"

namespace vitrel::cli {

namespace {

constexpr double avogadro = 6.02214076e23;

struct InfoOptions {
  std::string file, elements;
  int frame = 0;
  std::vector<std::string> bonds;
};

void print_cell(core::Atoms& atoms, const core::FileInfo& info) {
  // The cell string is the file's comment line when it is free text: shortened
  // and with control bytes escaped.
  fmt::print("Cell:            {}\n", info.volumestr ? core::io::excerpt(*info.volumestr, 120) : "none");
  fmt::print("Cell guessed:    {}\n", info.volume_guessed ? "yes" : "no");
  const core::CellPtr& cell = atoms.volume;
  if (!cell) return;
  fmt::print("Cell type:       {}\n", cell->description());
  if (auto volume = cell->cell_volume()) fmt::print("Volume:          {:f} A^3\n", *volume);
  if (const auto* box = cell->parallelepiped()) {
    fmt::print("Lattice vectors (A):\n");
    for (int k = 0; k < 3; ++k) {
      const core::Vec3& v = box->translation_vectors[k];
      fmt::print("  a{}: {:12.6f} {:12.6f} {:12.6f}\n", k + 1, v.x(), v.y(), v.z());
    }
    fmt::print("rmax:            {:f} A\n", core::d(box->vectors(), box->truncated));
  } else if (const auto* hex = cell->hexagonal()) {
    fmt::print("Lattice vectors (A):\n");
    for (int k = 0; k < 3; ++k) {
      const core::Vec3& v = hex->translation_vectors[k];
      fmt::print("  a{}: {:12.6f} {:12.6f} {:12.6f}\n", k + 1, v.x(), v.y(), v.z());
    }
  }
}

void print_composition(const core::Atoms& atoms) {
  fmt::print("Atoms:           {}\n", atoms.number);
  fmt::print("Composition:\n");
  double mass = 0;
  bool masses_known = true;
  for (std::size_t k = 0; k < atoms.symbols.size(); ++k) {
    fmt::print("  {:<4} {:>10d} {:>10.6f}\n", atoms.symbols[k], atoms.ni[k], atoms.frac[k]);
    if (auto m = core::atomic_mass(atoms.symbols[k])) mass += *m * atoms.ni[k];
    else masses_known = false;
  }
  const auto volume = atoms.volume ? atoms.volume->cell_volume() : std::nullopt;
  if (volume && *volume > 0) {
    fmt::print("Number density:  {:f} atoms/A^3\n", atoms.number / *volume);
    if (masses_known) fmt::print("Mass density:    {:f} g/cm^3\n", mass / avogadro / (*volume * 1e-24));
    else fmt::print("Mass density:    n/a (no atomic mass for an element)\n");
  } else {
    fmt::print("Number density:  n/a (no cell volume)\n");
    fmt::print("Mass density:    n/a (no cell volume)\n");
  }
}

void print_bonds(core::Atoms& atoms) {
  fmt::print("Bond lengths (A):\n");
  if (atoms.bond_lengths)
    for (const auto& entry : atoms.bond_lengths->entries)
      fmt::print("  {:<9} {:f}\n", entry.first + "-" + entry.second, entry.length);
  const auto& bonds = atoms.bonds();
  if (!bonds) {
    fmt::print("Bonds:           n/a (the cell is too small for these bond lengths)\n");
    return;
  }
  std::size_t ends = 0;
  for (const auto& list : *bonds) ends += list.size();
  fmt::print("Bonds:           {}\n", ends / 2);
  fmt::print("Coordination:\n");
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
    for (const auto& [cn, n] : histogram) parts += fmt::format(" {}:{}", cn, n);
    fmt::print("  {:<4} mean {:.4f}  histogram (CN:atoms){}\n", symbol, count ? double(total) / count : 0.0, parts);
  }
}

void run_info(const InfoOptions& opt) {
  LoadedStructure loaded = load_structure(opt.file, opt.frame, opt.elements, opt.bonds);
  core::Atoms& atoms = loaded.atoms;
  const core::FileInfo& info = loaded.reader->info();
  fmt::print("File:            {}\n", loaded.reader->path);
  fmt::print("Format:          {}\n", loaded.reader->format());
  fmt::print("Frames:          {}\n", info.num_frames.value_or(0));
  fmt::print("Frame:           {}\n", opt.frame);
  print_cell(atoms, info);
  print_composition(atoms);
  print_bonds(atoms);
}

}  // namespace

void add_info_command(CLI::App& app) {
  auto opt = std::make_shared<InfoOptions>();
  CLI::App* cmd = app.add_subcommand("info", "Describe one frame of a structure file");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements,--types", opt->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_bond_option(cmd, opt->bonds);
  cmd->callback([opt] { run_info(*opt); });
}

}  // namespace vitrel::cli
