// Fuzz target: the measured-data reader and the comparison that follows, in
// every quantity, with a small model. A curve read must hold what the reader
// promises (rising x, one y and one non-negative error per point).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "computation/measured_comparison.hpp"
#include "computation/measured_curve.hpp"
#include "computation/pair_distribution.hpp"
#include "core/atoms.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace vitrel;

struct Model {
  core::Atoms atoms;
  core::PdfGroup pdf;
  computation::Composition composition;
};

// Built by the first curve that gets this far and reused for every later input, so the pair
// distribution is calculated once. The composition is computed on pdf.q and therefore belongs to
// this pdf.
const Model& model() {
  static const Model m = [] {
    core::Positions p(3, 3);
    p << 0, 0, 0, 1.6, 0, 0, 0, 1.6, 0.3;
    core::Atoms atoms(p, 1.0, {"Si", "O", "O"}, std::make_shared<core::CubicVolume>(6.0));
    core::PdfGroup pdf = computation::calculate_pdf(atoms);
    computation::Composition composition = computation::composition(atoms, pdf.q);
    return Model{std::move(atoms), std::move(pdf), std::move(composition)};
  }();
  return m;
}

// Aborts instead of throwing, because the caller runs inside expect_errors, which would swallow an
// exception.
void check(const computation::MeasuredCurve& curve) {
  const std::size_t n = curve.x.size();
  if (n < 2 || curve.y.size() != n || (curve.errors && curve.errors->size() != n)) std::abort();
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(curve.x[i]) || !std::isfinite(curve.y[i])) std::abort();
    // Written as a negated comparison so that equal neighbours fail, and so would a NaN; the error
    // test below works the same way.
    if (i > 0 && !(curve.x[i] > curve.x[i - 1])) std::abort();
    if (curve.errors && !((*curve.errors)[i] >= 0 && std::isfinite((*curve.errors)[i]))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vitrel;
  fuzz::clear_scratch();
  const fuzz::ResourceGuard guard;
  const auto text = fuzz::as_text(data, size);
  const std::string path = fuzz::write_scratch("measured.dcs01", text).string();
  fuzz::expect_errors([&] {
    // A file the reader cannot use has to be refused by an exception; a returned count below 1 is
    // a fault.
    if (computation::measured_group_count(path) < 1) std::abort();
  });
  fuzz::expect_errors([&] {
    // No group, and the first three of a file of detector groups.
    const int group = static_cast<int>(size % 4);
    const computation::MeasuredCurve curve = computation::read_measured_curve(path, group);
    check(curve);
    // Group 0 names no group and may succeed only if the file has a single one. An input of 10
    // bytes asks for group 2, so the curve must report group 2 out of at least 2.
    if (curve.group < 1 || curve.group > curve.groups || (group > 0 && curve.group != group) ||
        (group == 0 && curve.groups > 1))
      std::abort();
    const Model& m = model();
    // Each quantity has its own expect_errors, so one that refuses the curve does not keep the
    // others from running.
    for (const std::string& name : computation::measured_quantity_names())
      fuzz::expect_errors([&] {
        const auto quantity = computation::measured_quantity_from_name(name);
        const auto comparison =
            computation::compare_with_measured(m.pdf, m.composition, curve, quantity, true, std::nullopt, size % 2);
        (void)computation::comparison_lines(comparison, curve);
        (void)computation::comparison_export_text(comparison, curve, "fuzz");
      });
    (void)computation::peak_positions(curve.x, curve.y, 0.1);
  });
  guard.check();
  return 0;
}
