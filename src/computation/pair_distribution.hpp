#pragma once
// Pair statistics of one structure frame: partial pair-distance histograms,
// partial g_ab(r), Faber-Ziman partial S_ab(Q), the neutron- and X-ray-weighted
// totals and the real-space functions G(r), T(r), N(r) of the neutron g(r).
// Type pairs (a <= b) are the columns of every partial table, in the order of
// the structure's `pairs`. Lengths in Angstrom, Q in 1/Angstrom.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "computation/pair_histogram.hpp"
#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"

namespace vitrel::computation {

// (r, histogram): r_k = k dr for k < nr; counts per distance bin and type pair.
// Periodic cells: nr = floor(d / dr) + 1 with d the cell half-width (of the
// truncated octahedron when `truncated`); no cell: Cartesian distances and
// nr = floor(m / 2 / dr) + 1, m the smallest extent of the atoms. The columns
// follow the structure's type order, or the order `symbols` gives (see
// core::order_symbols; the structure is not changed). A hexagonal prism cell is
// refused. `rmax` (positive) ends the grid at nr = floor(rmax / dr) + 1 when
// that is shorter: the same bins as without it, found with cell lists in time
// linear in the atoms. A longer `rmax` in a parallelepiped cell (not truncated)
// extends the grid to it and counts every periodic image in range, as a
// supercell wide enough would. A stop requested on `progress` throws
// util::Cancelled. `share` counts only that share of the pairs (see AtomShare).
std::pair<std::vector<double>, CountTable> atom_pair_hist(
    const core::Atoms& atoms, double dr, const std::optional<std::vector<std::string>>& symbols = std::nullopt,
    bool truncated = false, util::Progress& progress = util::no_progress(), std::optional<double> rmax = std::nullopt,
    AtomShare share = {});

// (r, partial_gr): g_ab(r_k) = H_ab(k) / (m_ab N_a N_b 2 pi r_k^2 dr / V); row 0 is 0.
std::pair<std::vector<double>, core::Table> pair_dist_func(const core::Atoms& atoms, const CountTable& histogram,
                                                            double dr);

// (q, partial_sq): nq = ceil((qmax - qmin) / dq) + 1 points from qmin; a plain
// rectangle-rule sine transform of g_ab(r) - 1 up to the last bin.
std::pair<std::vector<double>, core::Table> partial_structure_factor(const core::Atoms& atoms,
                                                                      const core::Table& partial_gr, double qmin,
                                                                      double qmax, double dr, double dq);

std::vector<double> atomc_pair_dist_func_neutron(const core::Table& partial_gr, const std::vector<double>& coeff_neutron);
std::vector<double> structure_factor_neutron(const core::Table& partial_sq, const std::vector<double>& coeff_neutron);
// coeff_xray: one row of pair weights per Q value.
std::vector<double> structure_factor_xray(const core::Table& partial_sq, const core::Table& coeff_xray);

// G(r) = 4 pi rho r (g - 1), T(r) = 4 pi rho r g, N(r) = 4 pi rho r^2 g.
std::vector<double> reduced_pair_dist_func(const std::vector<double>& r, const std::vector<double>& total_gr, double rho);
std::vector<double> total_corr_fun(const std::vector<double>& r, const std::vector<double>& total_gr, double rho);
std::vector<double> radial_dist_fun(const std::vector<double>& r, const std::vector<double>& total_gr, double rho);

struct PDFParameters {
  double dr = 0.05;
  double dq = 0.05;
  double qmin = 0.3;
  double qmax = 25.0;
  // Pairs only up to this distance; S(Q) of such a g(r) is marked truncated.
  std::optional<double> rmax;
};

// The fixed sequence: histogram (types by atomic number, no truncation),
// partial g(r), normalised neutron weights, neutron g(r), partial S(Q), neutron
// S(Q), X-ray weights (option 3), X-ray S(Q), then G(r), T(r), N(r) with rho =
// N / V. The result is the `pdf` record of the results file; with an rmax
// shorter than the half box it records `rmax` (the S(Q) then comes from a
// truncated g(r)). Throws before
// anything is returned: ValueError for a non-positive dr, dq or rmax, an inverted Q
// range or a cell without edge vectors; KeyError for an element without
// scattering data. A stop requested on `progress` throws util::Cancelled.
core::PdfGroup calculate_pdf(const core::Atoms& atoms, const PDFParameters& parameters = {},
                             util::Progress& progress = util::no_progress());

// calculate_pdf in two steps, for processes that each count a share of the
// pairs: pdf_counts checks everything calculate_pdf checks and counts the
// share; pdf_from_counts finishes from the summed histogram, exactly as
// calculate_pdf does.
struct PdfCounts {
  std::vector<double> r;
  CountTable histogram;
};
PdfCounts pdf_counts(const core::Atoms& atoms, const PDFParameters& parameters, AtomShare share,
                     util::Progress& progress = util::no_progress());
core::PdfGroup pdf_from_counts(const core::Atoms& atoms, const PDFParameters& parameters, PdfCounts counts,
                               util::Progress& progress = util::no_progress());

}  // namespace vitrel::computation
