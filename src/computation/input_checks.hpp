#pragma once
// Up-front refusals of input that an analysis cannot answer: an empty
// structure, bin counts and steps that give no representable grid, and atoms
// so close that a direction between them is rounding noise. Each throws
// core::ValueError naming the rule and the value that broke it.
#include <string_view>

#include "core/atoms.hpp"

namespace vitrel::computation {

// Atoms closer than this count as coincident where an analysis divides by
// their distance: no real structure has nuclei 0.01 A apart, and the direction
// between two such positions comes from the rounding of the file.
inline constexpr double coincidence_distance = 0.01;

// `analysis` names what refuses, e.g. "The pair distribution functions".
void require_atoms(const core::Atoms& atoms, std::string_view analysis);

// 1 <= bins <= max_bins; `name` is the option, e.g. "The number of angle bins".
void check_bin_count(long long bins, long long max_bins, std::string_view name);

// A finite step with low <= step <= high (both in `unit`).
void check_step(double step, double low, double high, std::string_view name, std::string_view unit);

// Refuses atoms i and j (0-based) closer than coincidence_distance; `role`
// says what joins them, e.g. "bonded" or "centre and corner".
void require_apart(double distance, int i, int j, std::string_view role);

}  // namespace vitrel::computation
