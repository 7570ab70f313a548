/*
 * Builds the export texts as strings and leaves writing them to the caller. Both exports share one
 * layout: a header that records the maximum bond lengths, a line of column names, then one line
 * per histogram bin with one column per element or triplet. The caller passes the bond lengths
 * already formatted, normally by bond_length_text.
 */
#include "gui/plots/local_export.hpp"

#include <fmt/format.h>

#include "computation/plot_export.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "util/number_text.hpp"

namespace vitrel::gui {

namespace {

std::string header(const char* title, const std::string& name, const std::string& bond_lengths) {
  return computation::plot_export_header(title, name, {"Maximum bond lengths: " + bond_lengths});
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
  return text;
}

}  // namespace

// A null pointer gives "{}", the same text as an empty table, so callers can pass missing bond
// lengths straight through.
std::string bond_length_text(const core::BondLengths* lengths) {
  std::string text = "{";
  if (lengths)
    for (std::size_t i = 0; i < lengths->entries.size(); ++i) {
      const auto& e = lengths->entries[i];
      text += fmt::format("{}('{}', '{}'): {}", i ? ", " : "", e.first, e.second, util::repr_double(e.length));
    }
  return text + "}";
}

std::string coordination_export_text(const core::CoordinationNumberGroup& cn, const std::string& name,
                                     const std::string& bond_lengths) {
  std::string text = header("Coordination Number histograms", name, bond_lengths);
  text += "Coordination number, " + joined(cn.elements) + "\n";
  for (std::size_t c = 0; c < cn.coord_num.size(); ++c) {
    text += fmt::format("{:>3d}", cn.coord_num[c]);
    // list_counts takes the element first and the bin second, while the text runs the other way:
    // the bin picks the line and the element the column. The column order must stay that of
    // joined(cn.elements) above.
    for (std::size_t e = 0; e < cn.elements.size(); ++e)
      text += fmt::format(", {:>10d}", static_cast<long long>(cn.list_counts(e, c)));
    text += "\n";
  }
  return text;
}

std::string bond_angle_export_text(const core::BondAngleGroup& ba, const std::string& name,
                                   const std::string& bond_lengths) {
  std::string text = header("Bond angle histograms", name, bond_lengths);
  text += "Angle (Deg.), " + joined(ba.trios) + "\n";
  for (std::size_t k = 0; k < ba.cth.size(); ++k) {
    text += fmt::format("{:>6.2f}", ba.cth[k]);
    // ncth is also indexed by triplet first, then bin. The values are written as stored, without
    // the normalization the plot applies.
    for (std::size_t t = 0; t < ba.trios.size(); ++t) text += fmt::format(", {:>10.7f}", ba.ncth(t, k));
    text += "\n";
  }
  return text;
}

}  // namespace vitrel::gui
