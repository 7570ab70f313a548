/*
 * Computes pair distribution functions and structure factors from atom positions. Pair distances
 * are first counted into a histogram with one column per element pair; this is normalised to
 * partial g(r), which a sine transform turns into partial S(Q). Neutron and X-ray weights then
 * combine the partials into totals, from which the other real-space forms follow. pdf_counts
 * validates and counts, pdf_from_counts does everything after that, and calculate_pdf runs the two
 * in turn. Both stages must use the same dr and the same element order, since tables are matched
 * by row and column position alone.
 */
#include "computation/pair_distribution.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "computation/diffraction_functions.hpp"
#include "computation/input_checks.hpp"
#include "computation/image_pair_histogram.hpp"
#include "computation/scattering_data.hpp"
#include "core/errors.hpp"
#include "core/neighbour_grid.hpp"
#include "util/messages.hpp"

namespace vitrel::computation {

namespace {

constexpr double pi = 3.14159265358979323846;
// Far beyond any useful grid; guards against a mistyped step eating the memory.
constexpr double max_points = 1e7;
// Pair distances the all-images count may take (some seconds of work).
constexpr double max_image_pairs = 2e9;

// Written as a negated comparison so that NaN is refused too; infinity needs the separate test.
void require_positive(double value, const char* name) {
  if (!(value > 0) || !std::isfinite(value)) throw core::ValueError(fmt::format("{} must be a positive number", name));
}

// A structure without a volume and a volume without edge vectors end in the same error, so callers
// can use the reference without a check.
const core::TriclinicVolume& edge_vector_cell(const core::Atoms& atoms) {
  const core::TriclinicVolume* cell = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  if (!cell)
    throw core::ValueError("The pair distribution functions need a periodic cell with edge vectors "
                           "(a triclinic-family cell)");
  return *cell;
}

// Gives each atom the position of its element in `symbols`. An element missing from the list makes
// `at` throw std::out_of_range.
std::vector<int> type_indices(const core::Atoms& atoms, const std::vector<std::string>& symbols) {
  std::map<std::string, int> index;
  for (std::size_t k = 0; k < symbols.size(); ++k) index[symbols[k]] = static_cast<int>(k);
  std::vector<int> types(atoms.elements.size());
  for (std::size_t i = 0; i < types.size(); ++i) types[i] = index.at(atoms.elements[i]);
  return types;
}

int grid_points(double extent, double step, const char* what) {
  // The extra point is r = 0: an extent of 10 with a step of 0.5 gives 21 points, 0 to 10.
  const double n = std::floor(extent / step) + 1;
  // The negated form also catches NaN, and the test must come before the cast, since converting a
  // value outside the range of int is undefined.
  if (!(n <= max_points))
    throw core::ValueError(fmt::format("{} is too small: it would give {} grid points", what, n));
  return static_cast<int>(n);
}

// The r grid runs from 0 to the cell's half width d and the Q grid from qmin to
// qmax: each needs at least two points and at most max_points; Q = 0 has no
// sin(Qr)/Q.
void check_pdf_parameters(const core::Atoms& atoms, const PDFParameters& p) {
  require_atoms(atoms, "The pair distribution functions");
  const double d = core::d(edge_vector_cell(atoms).vectors(), false);
  check_step(p.dr, d / max_points, d, "dr", "A for this cell");
  if (!(std::isfinite(p.qmin) && p.qmin > 0))
    throw core::ValueError(fmt::format("qmin must be a positive number of 1/A (got {:.6g}).", p.qmin));
  if (!(std::isfinite(p.qmax) && p.qmax > p.qmin))
    throw core::ValueError(
        fmt::format("qmax must be a number above qmin = {:.6g} 1/A (got {:.6g}).", p.qmin, p.qmax));
  const double span = p.qmax - p.qmin;
  check_step(p.dq, span / max_points, span, "dq", "1/A for this Q range");
}

}  // namespace

std::pair<std::vector<double>, CountTable> atom_pair_hist(const core::Atoms& atoms, double dr,
                                                          const std::optional<std::vector<std::string>>& symbols,
                                                          bool truncated, util::Progress& progress,
                                                          std::optional<double> rmax, AtomShare share) {
  require_positive(dr, "dr");
  if (rmax) require_positive(*rmax, "rmax");
  // This order fixes the meaning of the histogram columns. pair_dist_func pairs columns with
  // atoms.ni, so a histogram meant for it has to keep the structure's own order.
  const std::vector<std::string> order = symbols ? core::order_symbols(atoms.numbers, symbols).symbols : atoms.symbols;
  const std::vector<int> types = type_indices(atoms, order);

  HistogramInput input;
  input.types = types;
  input.ntypes = static_cast<int>(order.size());
  input.dr = dr;
  input.truncated = truncated;
  input.share = share;

  const bool periodic = atoms.volume && atoms.volume->shape() != core::CellShape::None;
  // Declared outside the branches because `input` holds a pointer to it until the histogram has
  // been counted.
  core::Positions cartesian;
  if (periodic) {
    const core::TriclinicVolume* cell = atoms.volume->parallelepiped();
    if (!cell) throw core::ValueError("Pair histograms are not defined for a hexagonal prism cell");
    const auto& norm = atoms.norm_positions();
    if (!norm) throw core::ValueError("The structure has no normalised positions");
    const core::Mat3& V = cell->vectors();
    // Normalised coordinates go together with the metric of the cell, while the other branch
    // passes Cartesian positions and sets no metric.
    input.positions = &*norm;
    input.metric = core::metric(V);
    input.periodic = true;
    input.nr = grid_points(core::d(V, truncated), dr, "dr");
  } else {
    cartesian = atoms.positions;
    double extent = 0;
    if (atoms.number > 0) {
      const core::Vec3 span = atoms.maximum() - atoms.minimum();
      // The shortest side of the bounding box limits the range: sides of 12, 8 and 10 with dr =
      // 0.5 reach 8 / 2 = 4, which is 9 points. A flat or single-atom structure has extent 0 and
      // keeps only r = 0.
      extent = span.minCoeff();
    }
    input.positions = &cartesian;
    input.periodic = false;
    input.truncated = false;
    input.nr = grid_points(extent / 2.0, dr, "dr");
  }
  // A range past half the cell width is counted over every periodic image;
  // up to it the minimum-image kernel stays in charge. That costs about
  // N^2/2 (4 pi rmax^3 / 3) / V distances: past a budget (a large model with a
  // huge rmax, as a way of saying "everything") the pairs stop at the half
  // cell as they always did.
  bool all_images = periodic && !truncated && rmax && grid_points(*rmax, dr, "dr") > input.nr;
  if (all_images) {
    const double n = atoms.number;
    // For 10000 atoms, rmax = 20 and a volume of 100000 this is 5e7 * 33510 / 1e5, about 1.7e7
    // distances and well within the budget.
    const double work = 0.5 * n * n * 4.0 / 3.0 * pi * std::pow(*rmax, 3) / core::volume(atoms.volume->parallelepiped()->vectors());
    if (work > max_image_pairs) {
      // Clearing the flag is enough to fall back: the range below is then capped at the half-cell
      // grid and the minimum-image kernel is chosen.
      all_images = false;
      util::messages::log(fmt::format("Pairs are counted to half the cell width ({:.2f} A), not to rmax {} A: every "
                                      "periodic image that far is about {:.2g} pair distances.",
                                      core::d(atoms.volume->parallelepiped()->vectors()), *rmax, work),
                          util::messages::LEVEL_WARNING);
    }
  }
  // rmax can always shorten the grid but lengthens it only when images are counted. Its own point
  // count is computed in both cases, so an rmax needing more than max_points is refused even where
  // it would have been capped.
  if (rmax) input.nr = all_images ? grid_points(*rmax, dr, "dr") : std::min(input.nr, grid_points(*rmax, dr, "dr"));

  CountTable histogram = all_images ? image_pair_histogram(input, progress) : pair_histogram(input, progress);
  std::vector<double> r(input.nr);
  for (int k = 0; k < input.nr; ++k) r[k] = k * dr;
  return {std::move(r), std::move(histogram)};
}

// Divides each count by the number of pairs a uniform distribution would put in the same shell, so
// g(r) = 1 means no correlation. The r grid is rebuilt from the row index, hence `dr` must be the
// step the histogram was counted with.
std::pair<std::vector<double>, core::Table> pair_dist_func(const core::Atoms& atoms, const CountTable& histogram,
                                                            double dr) {
  require_positive(dr, "dr");
  const double V = core::volume(edge_vector_cell(atoms).vectors());
  const std::size_t nr = histogram.rows, npair = histogram.columns;
  const std::size_t ntypes = atoms.ni.size();
  // Columns run over pairs a <= b. Three types give 6 columns in the order 00, 01, 02, 11, 12, 22,
  // the order in which the loops below advance p.
  if (npair != ntypes * (ntypes + 1) / 2)
    throw core::ValueError("pair_dist_func: the histogram does not match the structure's element types");

  std::vector<double> r(nr);
  for (std::size_t k = 0; k < nr; ++k) r[k] = static_cast<double>(k) * dr;
  core::Table gr{nr, npair, std::vector<double>(nr * npair, 0.0)};
  std::size_t p = 0;
  for (std::size_t a = 0; a < ntypes; ++a)
    for (std::size_t b = a; b < ntypes; ++b, ++p) {
      // The normalisation takes each pair as counted once. Like pairs then number about N^2 / 2,
      // which is why the shell factor below is 2 pi and not 4 pi; for unlike pairs m = 2 restores
      // the full shell. With 100 and 200 atoms, 2 * 20000 * 2 pi equals 20000 * 4 pi.
      const double m = a == b ? 1.0 : 2.0;
      const double pairs = m * atoms.ni[a] * atoms.ni[b];
      // Starts at 1 because the shell at r = 0 has no volume and would divide by zero; g(0) stays
      // 0.
      for (std::size_t k = 1; k < nr; ++k)
        gr.values[k * npair + p] =
            static_cast<double>(histogram(k, p)) / (pairs * 2.0 * pi * r[k] * r[k] * dr / V);
    }
  return {std::move(r), std::move(gr)};
}

std::pair<std::vector<double>, core::Table> partial_structure_factor(const core::Atoms& atoms,
                                                                      const core::Table& partial_gr, double qmin,
                                                                      double qmax, double dr, double dq) {
  require_positive(dr, "dr");
  require_positive(dq, "dq");
  if (!std::isfinite(qmin) || !std::isfinite(qmax)) throw core::ValueError("qmin and qmax must be finite numbers");
  // Rounding up means the last point can lie beyond qmax: from 0.5 to 2.0 with dq = 0.4 there are
  // 4 steps and 5 points, ending at 2.1. Equal limits give a single point.
  const double steps = std::ceil((qmax - qmin) / dq);
  if (steps < 0) throw core::ValueError("qmax must not be smaller than qmin");
  if (steps + 1 > max_points) throw core::ValueError("dq is too small for the Q range");
  const std::size_t nq = static_cast<std::size_t>(steps) + 1;
  const double V = core::volume(edge_vector_cell(atoms).vectors());
  const double density = atoms.number / V;
  const std::size_t nr = partial_gr.rows, npair = partial_gr.columns;

  std::vector<double> q(nq);
  for (std::size_t i = 0; i < nq; ++i) q[i] = qmin + static_cast<double>(i) * dq;
  std::vector<double> r(nr);
  for (std::size_t k = 0; k < nr; ++k) r[k] = static_cast<double>(k) * dr;

  core::Table sq{nq, npair, std::vector<double>(nq * npair, 0.0)};
  // Each iteration has its own kernel and writes only row i of the result, so the threads need no
  // locking.
  tbb::parallel_for(std::size_t{0}, nq, [&](std::size_t i) {
    const double Q = q[i];
    std::vector<double> kernel(nr, 0.0);
    // The kernel does not depend on the element pair, so it is computed once per Q and reused for
    // all columns. Dividing by Q requires a nonzero Q; in calculate_pdf, pdf_counts has already
    // refused qmin <= 0.
    for (std::size_t k = 1; k < nr; ++k) kernel[k] = 4.0 * pi * density * r[k] * std::sin(Q * r[k]) / Q * dr;
    for (std::size_t p = 0; p < npair; ++p) {
      double sum = 0;
      // Only the deviation from 1 is transformed, so a uniform partial with g = 1 gives S = 1
      // exactly. Skipping k = 0 loses nothing, as the factor r makes that term zero.
      for (std::size_t k = 1; k < nr; ++k) sum += (partial_gr(k, p) - 1.0) * kernel[k];
      sq.values[i * npair + p] = 1.0 + sum;
    }
  });
  return {std::move(q), std::move(sq)};
}

std::vector<double> atomc_pair_dist_func_neutron(const core::Table& partial_gr,
                                                 const std::vector<double>& coeff_neutron) {
  if (coeff_neutron.size() != partial_gr.columns) throw core::ValueError("one neutron weight per pair is needed");
  std::vector<double> g(partial_gr.rows);
  for (std::size_t k = 0; k < partial_gr.rows; ++k) {
    double sum = 0;
    // Weighting g - 1 instead of g keeps the total at 1 wherever all partials are 1, whatever the
    // weights add up to. Weights 0.2, 0.5, 0.3 with partials 2, 1, 0 give 1 + 0.2 - 0.3 = 0.9.
    for (std::size_t p = 0; p < partial_gr.columns; ++p) sum += coeff_neutron[p] * (partial_gr(k, p) - 1.0);
    g[k] = 1.0 + sum;
  }
  return g;
}

std::vector<double> structure_factor_neutron(const core::Table& partial_sq, const std::vector<double>& coeff_neutron) {
  if (coeff_neutron.size() != partial_sq.columns) throw core::ValueError("one neutron weight per pair is needed");
  std::vector<double> s(partial_sq.rows);
  for (std::size_t i = 0; i < partial_sq.rows; ++i) {
    double sum = 0;
    // A direct weighted sum, unlike the neutron g(r) above: where all partials are 1 the result is
    // the sum of the weights.
    for (std::size_t p = 0; p < partial_sq.columns; ++p) sum += coeff_neutron[p] * partial_sq(i, p);
    s[i] = sum;
  }
  return s;
}

std::vector<double> structure_factor_xray(const core::Table& partial_sq, const core::Table& coeff_xray) {
  // X-ray weights vary with Q, so they form a table of the same shape as the partials, and row i
  // of both must belong to the same Q.
  if (coeff_xray.rows != partial_sq.rows || coeff_xray.columns != partial_sq.columns)
    throw core::ValueError("one row of X-ray weights per Q value is needed");
  std::vector<double> s(partial_sq.rows);
  for (std::size_t i = 0; i < partial_sq.rows; ++i) {
    double sum = 0;
    for (std::size_t p = 0; p < partial_sq.columns; ++p) sum += coeff_xray(i, p) * partial_sq(i, p);
    s[i] = sum;
  }
  return s;
}

// `total_gr` needs at least as many values as `r`; the lengths are not compared. Where g is 0,
// below the shortest distance, the result is the straight line -4 pi rho r.
std::vector<double> reduced_pair_dist_func(const std::vector<double>& r, const std::vector<double>& total_gr,
                                           double rho) {
  std::vector<double> out(r.size());
  for (std::size_t k = 0; k < r.size(); ++k) out[k] = 4.0 * pi * rho * r[k] * (total_gr[k] - 1.0);
  return out;
}

// Equals reduced_pair_dist_func plus 4 pi rho r, so it is 0 rather than negative where no pairs
// occur.
std::vector<double> total_corr_fun(const std::vector<double>& r, const std::vector<double>& total_gr, double rho) {
  std::vector<double> out(r.size());
  for (std::size_t k = 0; k < r.size(); ++k) out[k] = 4.0 * pi * rho * r[k] * total_gr[k];
  return out;
}

// This is total_corr_fun times r; summed over a peak and multiplied by dr, it gives the neighbours
// under that peak.
std::vector<double> radial_dist_fun(const std::vector<double>& r, const std::vector<double>& total_gr, double rho) {
  std::vector<double> out(r.size());
  for (std::size_t k = 0; k < r.size(); ++k) out[k] = 4.0 * pi * rho * r[k] * r[k] * total_gr[k];
  return out;
}

PdfCounts pdf_counts(const core::Atoms& atoms, const PDFParameters& parameters, AtomShare share,
                     util::Progress& progress) {
  require_positive(parameters.dr, "dr");
  require_positive(parameters.dq, "dq");
  // Refuse bad input before the histogram work.
  check_pdf_parameters(atoms, parameters);
  if (!std::isfinite(parameters.qmin) || !std::isfinite(parameters.qmax))
    throw core::ValueError("qmin and qmax must be finite numbers");
  if (parameters.qmax < parameters.qmin) throw core::ValueError("qmax must not be smaller than qmin");
  // Both results are discarded. Calling them here lets any error in finding the weights surface
  // before the long count instead of after it; a single Q value is enough for the X-ray call.
  ncoeff(atoms.symbols, atoms.frac, true);
  xcoeff(atoms.symbols, atoms.frac, {parameters.qmin}, 3);
  if (parameters.rmax) require_positive(*parameters.rmax, "rmax");
  // Passing no symbols keeps the columns in the order of atoms.symbols, which the weights in
  // pdf_from_counts also follow.
  auto [r, histogram] =
      atom_pair_hist(atoms, parameters.dr, std::nullopt, false, progress, parameters.rmax, share);
  return {std::move(r), std::move(histogram)};
}

core::PdfGroup pdf_from_counts(const core::Atoms& atoms, const PDFParameters& parameters, PdfCounts counts,
                               util::Progress& progress) {
  const std::vector<double> coeff_neutron = ncoeff(atoms.symbols, atoms.frac, true);
  core::PdfGroup result;
  result.dr = parameters.dr;
  result.dq = parameters.dq;
  result.qmin = parameters.qmin;
  result.qmax = parameters.qmax;
  // The length of r shows below whether rmax really cut the range. With a half width of 10 and dr
  // = 0.5 the full grid has 21 points: rmax = 6 leaves 13 and is recorded, while rmax = 15 counted
  // over images gives 31 and is not.
  const std::vector<double>& r = counts.r;
  const CountTable& histogram = counts.histogram;
  // Shorter than the half box: the transform below sees a cut g(r).
  if (parameters.rmax &&
      r.size() < static_cast<std::size_t>(std::floor(core::d(edge_vector_cell(atoms).vectors()) / parameters.dr)) + 1)
    result.rmax = *parameters.rmax;
  // Stop requests are checked between the stages, since the functions called here take no progress
  // object.
  progress.check_stop();
  auto [r_grid, partial_gr] = pair_dist_func(atoms, histogram, parameters.dr);
  result.gr_neutron = atomc_pair_dist_func_neutron(partial_gr, coeff_neutron);
  auto [q, partial_sq] =
      partial_structure_factor(atoms, partial_gr, parameters.qmin, parameters.qmax, parameters.dr, parameters.dq);
  progress.check_stop();
  result.sq_neutron = structure_factor_neutron(partial_sq, coeff_neutron);
  // Has to wait for the q grid from the transform, because structure_factor_xray expects one row
  // of weights for each of its points.
  const core::Table coeff_xray = xcoeff(atoms.symbols, atoms.frac, q, 3);
  result.sq_xray = structure_factor_xray(partial_sq, coeff_xray);
  const double rho = atoms.rho();
  result.Gr_neutron = reduced_pair_dist_func(r_grid, result.gr_neutron, rho);
  result.Tr_neutron = total_corr_fun(r_grid, result.gr_neutron, rho);
  result.Nr_neutron = radial_dist_fun(r_grid, result.gr_neutron, rho);
  // The moves come after every use of the local grids and tables, which are left in a moved-from
  // state.
  result.r = std::move(r_grid);
  result.q = std::move(q);
  result.partial_gr = std::move(partial_gr);
  result.partial_sq = std::move(partial_sq);
  // Called once the grids, partials and totals are in place in the result.
  add_formalisms(result, atoms);
  return result;
}

// One parameters object serves both stages, so the dr used for counting is also the one used for
// normalising.
core::PdfGroup calculate_pdf(const core::Atoms& atoms, const PDFParameters& parameters, util::Progress& progress) {
  return pdf_from_counts(atoms, parameters, pdf_counts(atoms, parameters, {}, progress), progress);
}

}  // namespace vitrel::computation
