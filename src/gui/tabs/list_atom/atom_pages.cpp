/*
 * Builds the atom browser's pages as HTML strings, without touching any widget. Both page
 * functions start with head, which opens the document, and close it themselves. Text taken from
 * the structure passes through escape, and the links use the verbs that HTMLWindow::follow parses,
 * so a change to a link's form has to be made in both places.
 */
#include "gui/tabs/list_atom/atom_pages.hpp"

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "core/element_table.hpp"

namespace vitrel::gui::tabs::list_atom {

namespace {

// Works character by character, so the ampersand of an inserted "&lt;" is not escaped a second
// time. Quotes are kept, which suits text between tags but not attribute values.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// Leaves the body and html elements open for the caller to close.
std::string head(const std::string& title, const std::string& description) {
  return fmt::format("<html><head><title>{0}</title></head><body><h2>{0}</h2><p><i>{1}</i></p>", escape(title),
                     escape(description));
}

}  // namespace

std::string atoms_page(int atom_number, const std::vector<std::pair<std::string, int>>& atom_elements) {
  std::string html = head("Summary of atoms", "a summary of all calculated atoms");
  html += fmt::format("<p>Number of atoms: <b>{}</b></p>", atom_number);
  html += "<table border=\"1\" cellpadding=\"3\"><tr><th>Element</th><th>Atoms</th><th></th></tr>";
  for (const auto& [symbol, count] : atom_elements) {
    const auto z = core::elements::find_number(symbol);
    std::string only;
    // The link carries the atomic number, not the symbol. A symbol unknown to the element table
    // still gets its row, but no link.
    if (z) only = fmt::format("<a href=\"gui:hideothers/element/{}\">show only these</a>", *z);
    html += fmt::format("<tr><td>{}</td><td align=\"right\">{}</td><td>{}</td></tr>", escape(symbol), count, only);
  }
  html += "</table><p><a href=\"gui:showall/atoms\">Show all atoms</a></p></body></html>";
  return html;
}

// The index must lie within the structure, as nothing here checks it; HTMLWindow::show_atom does
// so before calling.
std::string atom_page(const core::Atoms& atoms, int index) {
  const std::string& symbol = atoms.elements[static_cast<std::size_t>(index)];
  // An unknown symbol falls back to number 0, and the page then shows the table's name for 0
  // beside the symbol itself.
  const int z = core::elements::find_number(symbol).value_or(0);
  const auto p = atoms.positions.row(index);
  const double covalent = atoms.covalence_radii()[static_cast<std::size_t>(index)];
  const double cutoff = atoms.radii()[static_cast<std::size_t>(index)];
  std::string html = head("Summary of atoms", "a summary of one atom");
  html += fmt::format("<h3>Atom {} ({})</h3>", index + 1, escape(core::elements::name(z)));
  html += "<table cellpadding=\"2\">";
  html += fmt::format("<tr><td>Element</td><td>{} ({})</td></tr>", escape(core::elements::name(z)), escape(symbol));
  html += fmt::format("<tr><td>Atomic number</td><td>{}</td></tr>", z);
  // The text is rounded to five decimals, but the link keeps the full value: 1.23456789 is shown
  // as 1.23457 while the focus goes to 1.23456789.
  html += fmt::format("<tr><td>Position (&Aring;)</td><td>({:.5f}, {:.5f}, {:.5f}) "
                      "<a href=\"gui:focus/{}/{}/{}\">focus</a></td></tr>",
                      p(0), p(1), p(2), p(0), p(1), p(2));
  html += fmt::format("<tr><td>Covalent radius</td><td>{:.3f} &Aring;</td></tr>", covalent);
  html += fmt::format("<tr><td>Cutoff radius</td><td>{:.3f} &Aring;</td></tr>", cutoff);
  html += "</table>";
  html += fmt::format("<p><a href=\"gui:hideothers/atom/{0}\">Show only this atom</a> | "
                      "<a href=\"gui:addtovisible/atom/{0}\">Add to the shown atoms</a> | "
                      "<a href=\"gui:showall/atoms\">Show all atoms</a></p>",
                      index + 1);
  html += "<p>Bonded atoms:";
  const auto& bonds = atoms.bonds();
  // Bonds that are absent and an atom with an empty bond list both read "none".
  if (!bonds || (*bonds)[static_cast<std::size_t>(index)].empty()) {
    html += " none";
  } else {
    html += "</p><ul>";
    // The target is the zero-based j and the label j + 1, so the link "gui:atom/4" reads "Atom 5".
    for (int j : (*bonds)[static_cast<std::size_t>(index)])
      html += fmt::format("<li><a href=\"gui:atom/{0}\">Atom {1}</a> ({2})</li>", j, j + 1,
                          escape(atoms.elements[static_cast<std::size_t>(j)]));
    html += "</ul><p>";
  }
  html += "</p></body></html>";
  return html;
}

}  // namespace vitrel::gui::tabs::list_atom
