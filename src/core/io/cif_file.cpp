/*
 * Reads the first data block of a CIF as one frame of atoms. readinfo stores the checked cell as a
 * volume string; readatoms parses the text again, repeats the cell checks, lets setup_symmetry
 * choose the operations and has gemmi expand the listed sites over them. gemmi's own cell serves
 * only that expansion: final positions use the cell from cell_copy, so atoms and cell share one
 * set of axes. Errors from gemmi leave both methods as FileError.
 */
#include "core/io/cif_file.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>
#include <gemmi/symmetry.hpp>

#include "core/errors.hpp"
#include "core/io/text_lines.hpp"
#include "util/messages.hpp"

namespace vitrel::core::io {

namespace {

struct CifCell {
  double a, b, c, alpha, beta, gamma;  // degrees
};

// The six cell items as numbers; absent when one is missing or not a number.
std::optional<CifCell> cell_of(const gemmi::cif::Block& block) {
  // The order must match the fields of CifCell, which is filled by position below.
  const char* tags[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                         "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  double v[6];
  for (int k = 0; k < 6; ++k) {
    const std::string* value = block.find_value(tags[k]);
    if (!value || gemmi::cif::is_null(*value)) return std::nullopt;
    // as_number drops a standard uncertainty, so 5.431(2) gives 5.431, and returns NaN for text
    // that is no number; the next test turns that into an absent cell.
    v[k] = gemmi::cif::as_number(*value);
    if (!std::isfinite(v[k])) return std::nullopt;
  }
  return CifCell{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// Why the cell items describe no usable cell; checked before gemmi builds a
// unit cell from them.
std::optional<std::string> cell_problem(const CifCell& cell) {
  const double rad = std::numbers::pi / 180.0;
  return cell_parameters_problem(cell.a, cell.b, cell.c, cell.alpha * rad, cell.beta * rad, cell.gamma * rad);
}

// "atom site 'O1' (line 23)": gemmi keeps no line numbers for loop values, so
// the line is the first one that starts with the label.
std::string site_name(std::string_view text, const std::string& label) {
  LineReader lines(text);
  std::string_view line, token;
  while (lines.next(line))
    if (Tokens(line).next(token) && token == label)
      return fmt::format("atom site '{}' (line {})", excerpt(label), lines.line_number());
  return fmt::format("atom site '{}'", excerpt(label));
}

// Symmetry for the expansion: an explicit list of operations wins over the
// space-group name, because a file may list them in a non-standard origin
// setting that the name alone would not reproduce. The space-group labels come
// from the operations when they match a table entry, else from the name.
const gemmi::SpaceGroup* setup_symmetry(gemmi::SmallStructure& st, const gemmi::cif::Block& block) {
  const gemmi::SpaceGroup* by_name = st.find_spacegroup();
  auto& mutable_block = const_cast<gemmi::cif::Block&>(block);
  // The first tag with values decides and the other is then not read. With neither, st.cell.images
  // stays as it came in.
  for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz"}) {
    gemmi::cif::Column column = mutable_block.find_values(tag);
    if (!column || column.length() == 0) continue;
    std::vector<gemmi::Op> ops;
    for (const std::string& item : column) ops.push_back(gemmi::parse_triplet(gemmi::cif::as_string(item)));
    // The earlier images must go, or sites would be expanded by both sets. The identity is skipped
    // because gemmi counts the site itself already: "x,y,z" and "-x,-y,-z" give one image and a
    // cs_count of 1.
    st.cell.images.clear();
    for (const gemmi::Op& op : ops) {
      if (op == gemmi::Op::identity()) continue;
      st.cell.images.emplace_back(gemmi::Transform{gemmi::rot_as_mat33(op), gemmi::tran_as_vec3(op)});
    }
    st.cell.cs_count = static_cast<short>(st.cell.images.size());
    // The lookup needs the full list, identity included. It gives null when no table entry
    // matches; the entry found by name, possibly null too, then supplies the labels.
    const gemmi::SpaceGroup* by_ops = gemmi::find_spacegroup_by_ops(gemmi::split_centering_vectors(ops));
    return by_ops ? by_ops : by_name;
  }
  return by_name;
}

// Strips spaces at the ends only, since inner ones belong to the symbol, as in "P 1".
std::string trimmed(const char* text) {
  std::string s(text);
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void CIFFile::readinfo() {
  const std::string text = read_text();
  std::optional<CifCell> cell;
  try {
    gemmi::cif::Document doc = gemmi::cif::read_memory(text.data(), text.size(), path.c_str());
    if (doc.blocks.empty()) throw FileError("Cannot read file info.", "the file has no data block");
    cell = cell_of(doc.blocks.front());
  } catch (const FileError&) {
    // Has to come before the general handler, which would wrap this error in a second one.
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read file info.", excerpt(e.what(), 200));
  }
  if (!cell) {
    util::messages::print_text("Not found Cell info : cif_file.readinfo");
    throw FileError("Cannot read file info.", "the first data block has no numeric _cell_length_a ... _cell_angle_gamma");
  }
  if (auto problem = cell_problem(*cell)) throw FileError("Cannot read file info.", *problem);
  const double rad = std::numbers::pi / 180.0;
  info_.num_frames = 1;
  // Lengths come first, then angles in radians: 5, 6, 7 with right angles gives "TRI 5.000000
  // 6.000000 7.000000 1.570796 1.570796 1.570796".
  info_.volumestr = fmt::format("TRI {:f} {:f} {:f} {:f} {:f} {:f}", cell->a, cell->b, cell->c, cell->alpha * rad,
                                cell->beta * rad, cell->gamma * rad);
}

Atoms CIFFile::readatoms(int frame, const Symbols&) {
  info();
  check_frame(frame);
  std::string text = read_text();
  try {
    gemmi::cif::Document doc = gemmi::cif::read_memory(text.data(), text.size(), path.c_str());
    if (doc.blocks.empty()) throw FileError("Cannot read atom data.", "the file has no data block");
    const gemmi::cif::Block& block = doc.blocks.front();
    const std::optional<CifCell> cif_cell = cell_of(block);
    if (!cif_cell) throw FileError("Cannot read atom data.", "no numeric cell items");
    if (auto problem = cell_problem(*cif_cell)) throw FileError("Cannot read atom data.", *problem);
    gemmi::SmallStructure st = gemmi::make_small_structure_from_block(block);
    const gemmi::SpaceGroup* sg = setup_symmetry(st, block);

    CellPtr cell = cell_copy();
    const TriclinicVolume* box = cell ? cell->parallelepiped() : nullptr;
    if (!box) throw FileError("Cannot read atom data.", "the cell has no lattice vectors");
    if (sg && !trimmed(sg->hall).empty()) {
      cell->crystal_system = sg->crystal_system_str();
      cell->space_group_number = sg->number;
      cell->Hall_symbol = trimmed(sg->hall);
      cell->Hermann_Mauguin_symbol = trimmed(sg->hm);
    }
    cell->periodic_boundary = {0.0, 1.0};

    // A site far outside the cell cannot be wrapped into it with any precision.
    for (const auto& site : st.sites) {
      // Minv turns fractions into lengths, so the limit applies to the position, not the fraction.
      // The test runs before the expansion, on the sites as the file lists them.
      const Vec3 p = box->Minv * Vec3(site.fract.x, site.fract.y, site.fract.z);
      if (!(p.allFinite() && p.cwiseAbs().maxCoeff() <= max_coordinate))
        throw FileError("Cannot read atom data.",
                        fmt::format("{}: the position is not a number within +-{:g} A", site_name(text, site.label),
                                    max_coordinate));
    }

    // Each listed site is followed by its images, except those that fall onto an atom already made
    // from the same site: an atom on an inversion centre yields one entry, not two.
    const std::vector<gemmi::SmallStructure::Site> sites = st.get_all_unit_cell_sites();
    Positions positions(static_cast<Eigen::Index>(sites.size()), 3);
    std::vector<std::string> symbols;
    symbols.reserve(sites.size());
    for (std::size_t i = 0; i < sites.size(); ++i) {
      // Inverting (0.1, 0.2, 0.3) gives (-0.1, -0.2, -0.3), which wraps to (0.9, 0.8, 0.7), within
      // the 0 to 1 range set as periodic_boundary.
      const gemmi::Fractional f = sites[i].fract.wrap_to_unit();
      if (!std::isfinite(f.x) || !std::isfinite(f.y) || !std::isfinite(f.z))
        throw FileError("Cannot read atom data.", "a symmetry image of a site is not a number");
      positions.row(static_cast<Eigen::Index>(i)) = (box->Minv * Vec3(f.x, f.y, f.z)).transpose();
      symbols.emplace_back(sites[i].element.name());
    }
    standardise_symbols(symbols);
    Atoms atoms(std::move(positions), RadiiInput(default_radius), std::move(symbols), cell);
    // The text may be moved only here, because site_name searches it above.
    atoms.original_file_data.emplace(path, std::move(text));
    return atoms;
  } catch (const FileError&) {
    throw;
  } catch (const FileSystemError&) {
    throw;
  } catch (const IndexError&) {
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read atom data.", excerpt(e.what(), 200));
  }
}

}  // namespace vitrel::core::io
