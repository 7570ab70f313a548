// Measured diffraction data and their comparison with a model: the reader and
// the report the command line prints, as plain values (the package's
// vitrelkit.compare wraps them).
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <fmt/format.h>

#include "computation/measured_comparison.hpp"
#include "computation/measured_curve.hpp"
#include "core/errors.hpp"
#include "python/arrays.hpp"
#include "python/bindings.hpp"

namespace vitrel::python {

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Copies a one-dimensional array into a vector, so the computation no longer depends on the numpy
// buffer. Reading from data() to data() + size() is valid because the Array alias forces
// C-contiguous doubles; an integer or strided input has been converted before it gets here. `what`
// names the offending argument in the error, and an empty array gives an empty vector.
std::vector<double> vector_of(const Array& a, const char* what) {
  if (a.ndim() != 1) throw core::ValueError(fmt::format("{} must be a one-dimensional array", what));
  return std::vector<double>(a.data(), a.data() + a.size());
}

// Both branches are spelled out as py::object because the conditional operator needs one common
// type for a float and None.
py::object optional_number(const std::optional<double>& value) {
  return value ? py::object(py::float_(*value)) : py::object(py::none());
}

// The two peaks are independent: either can be None while the other holds a number, and both keys
// exist in either case.
py::dict peaks_dict(const computation::PeakPositions& peaks) {
  py::dict d;
  d["first"] = optional_number(peaks.first);
  d["main"] = optional_number(peaks.main);
  return d;
}

}  // namespace

void bind_measured(py::module_& m) {
  m.def(
      "read_measured",
      [](const std::filesystem::path& path, std::optional<int> group) {
        // A group of None is passed on as 0, so the reader sees the same value whether the caller
        // omits the group or gives 0.
        const computation::MeasuredCurve curve = computation::read_measured_curve(path.string(), group.value_or(0));
        // The tuple has three entries in either case; the last is None when the curve carries no
        // errors, so Python can unpack it without checking its length.
        return py::make_tuple(copy_of(curve.x), copy_of(curve.y),
                              curve.errors ? py::object(copy_of(*curve.errors)) : py::object(py::none()));
      },
      py::arg("path"), py::arg("group") = py::none());
  m.def(
      "measured_groups",
      [](const std::filesystem::path& path) { return computation::measured_group_count(path.string()); },
      py::arg("path"));
  m.def("measured_quantities", [] { return computation::measured_quantity_names(); });
  m.def(
      "_compare",
      [](const core::Atoms& atoms, const core::PdfGroup& pdf, const Array& x, const Array& y,
         const std::optional<Array>& errors, const std::string& name, const std::string& quantity, bool neutron,
         bool fit_offset, std::optional<double> qmax_transform, std::optional<std::string> window) {
        // Builds the same MeasuredCurve the file reader returns, so arrays and files go through
        // one comparison. Errors start out unset and stay so when the caller passes None.
        computation::MeasuredCurve curve{name, vector_of(x, "x"), vector_of(y, "y"), std::nullopt};
        if (errors) curve.errors = vector_of(*errors, "errors");
        // The same rules as a file: one y (and error) per x, x rising, errors >= 0.
        if (curve.y.size() != curve.x.size() || (curve.errors && curve.errors->size() != curve.x.size()))
          throw core::ValueError("measured x, y and errors need the same length");
        // Starting at 1 lets an empty or one-point curve pass without a comparison. The negated
        // test also refuses NaN, since any comparison with NaN is false: 1.0, 1.0 fails, and so
        // does 1.0, NaN.
        for (std::size_t i = 1; i < curve.x.size(); ++i)
          if (!(curve.x[i] > curve.x[i - 1])) throw core::ValueError("the measured x values must increase");
        // Zero is accepted as an error value. Writing the test as !(e >= 0) instead of e < 0 makes
        // NaN fail as well.
        if (curve.errors)
          for (const double e : *curve.errors)
            if (!(e >= 0)) throw core::ValueError("measured errors cannot be negative");
        std::optional<computation::TransformChoice> transform;
        // Giving either option requests a transform. A window alone leaves the Q limit unset
        // inside the choice, and a limit alone goes with Window::None; with neither, the
        // comparison receives no choice at all.
        if (qmax_transform || window)
          transform = computation::TransformChoice{
              qmax_transform, window ? computation::window_from_name(*window) : computation::Window::None};
        const auto q = computation::measured_quantity_from_name(quantity);
        // The composition is evaluated on pdf.q, the grid of the result being compared, so values
        // that depend on Q line up with its structure factors.
        const auto c = computation::compare_with_measured(pdf, computation::composition(atoms, pdf.q), curve, q,
                                                          neutron, transform, fit_offset);
        py::dict out;
        out["quantity"] = quantity;
        out["model_x"] = copy_of(c.model.x);
        out["model_y"] = copy_of(c.model.y);
        out["label"] = c.model.label;
        out["unit"] = c.model.unit;
        out["report"] = computation::comparison_lines(c, curve);
        // Both branches fill the same nine keys, so Python code can index the dict without testing
        // for a key first. A new agreement value has to be added to both.
        if (c.agreement) {
          const auto& a = *c.agreement;
          out["R"] = a.r_factor;
          out["chi2"] = optional_number(a.chi2);
          out["points"] = a.points;
          out["weighted_points"] = a.weighted_points;
          out["range"] = py::make_tuple(a.x_low, a.x_high);
          out["scale"] = a.scale;
          out["offset"] = optional_number(a.offset);
          out["R_scaled"] = a.r_scaled;
          out["chi2_scaled"] = optional_number(a.chi2_scaled);
        } else {
          // Without an agreement the measures are None, while the two point counts below are 0 so
          // that they stay integers.
          for (const char* key : {"R", "chi2", "range", "scale", "offset", "R_scaled", "chi2_scaled"})
            out[key] = py::none();
          out["points"] = 0;
          out["weighted_points"] = 0;
        }
        out["peaks_model"] = peaks_dict(c.model_peaks);
        out["peaks_measured"] = peaks_dict(c.measured_peaks);
        return out;
      },
      py::arg("atoms"), py::arg("pdf"), py::arg("x"), py::arg("y"), py::arg("errors"), py::arg("name"),
      py::arg("quantity"), py::arg("neutron"), py::arg("fit_offset"), py::arg("qmax_transform"), py::arg("window"));
}

}  // namespace vitrel::python
