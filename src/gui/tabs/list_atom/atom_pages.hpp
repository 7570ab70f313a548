#pragma once
// The two HTML pages of the atom list browser: a summary of all atoms and the
// details of one atom, with "gui:" links that act on the 3D view.
#include <string>
#include <utility>
#include <vector>

namespace vitrel::core {
class Atoms;
}

namespace vitrel::gui::tabs::list_atom {

// Element symbol -> number of atoms, in order of first appearance.
std::string atoms_page(int atom_number, const std::vector<std::pair<std::string, int>>& atom_elements);

// The page of the atom with zero-based `index`: element name, position, atomic
// number, covalent and cutoff radius, and the atoms bonded to it.
std::string atom_page(const core::Atoms& atoms, int index);

}  // namespace vitrel::gui::tabs::list_atom
