/*
 * Tests input before an analysis starts its work and throws a ValueError with a message built from
 * the caller's own wording. The checks return nothing and keep no state, so passing one simply
 * lets the caller go on.
 */
#include "computation/input_checks.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/errors.hpp"

namespace vitrel::computation {

void require_atoms(const core::Atoms& atoms, std::string_view analysis) {
  if (atoms.number <= 0)
    throw core::ValueError(fmt::format("{} need a structure with atoms: this one has none.", analysis));
}

void check_bin_count(long long bins, long long max_bins, std::string_view name) {
  if (bins < 1 || bins > max_bins)
    throw core::ValueError(fmt::format("{} must be between 1 and {} (got {}).", name, max_bins, bins));
}

void check_step(double step, double low, double high, std::string_view name, std::string_view unit) {
  // Both limits are allowed values, and NaN or infinity is refused whatever the limits are.
  if (!(std::isfinite(step) && step >= low && step <= high))
    throw core::ValueError(
        fmt::format("{} must be between {:.6g} and {:.6g} {} (got {:.6g}).", name, low, high, unit, step));
}

void require_apart(double distance, int i, int j, std::string_view role) {
  // Negated so that a NaN distance is refused too. The message counts atoms from 1, so indices 0
  // and 4 are reported as atoms 1 and 5.
  if (!(distance >= coincidence_distance))
    throw core::ValueError(fmt::format(
        "Atoms {} and {} ({}) are {:.4g} A apart: atoms closer than {} A coincide and have no direction between "
        "them; check the structure file.",
        i + 1, j + 1, role, distance, coincidence_distance));
}

}  // namespace vitrel::computation
