#pragma once
// numpy arrays over C++ storage without copies: each view keeps the Python
// object that owns the storage alive and is read-only, because the owners
// cache values derived from it (bonds, grids) that a write would leave stale.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/cell.hpp"
#include "core/table.hpp"

namespace vitrel::python {

namespace py = pybind11;

template <class T>
py::array_t<T> readonly_view(const T* data, std::vector<py::ssize_t> shape, py::handle owner) {
  py::array_t<T> array(shape, data, owner);
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

template <class T>
py::array_t<T> view(const std::vector<T>& values, py::handle owner) {
  return readonly_view(values.data(), {static_cast<py::ssize_t>(values.size())}, owner);
}

template <class T>
py::array_t<T> view(const core::BasicTable<T>& table, py::handle owner) {
  return readonly_view(table.values.data(),
                       {static_cast<py::ssize_t>(table.rows), static_cast<py::ssize_t>(table.columns)}, owner);
}

inline py::array_t<double> view(const core::Positions& positions, py::handle owner) {
  return readonly_view(positions.data(), {static_cast<py::ssize_t>(positions.rows()), py::ssize_t{3}}, owner);
}

// An optional field: None while absent.
template <class T>
py::object optional_view(const std::optional<T>& value, py::handle owner) {
  if (!value) return py::none();
  return view(*value, owner);
}

// A fresh array owning a copy (for values built on the fly).
template <class T>
py::array_t<T> copy_of(const std::vector<T>& values) {
  py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// A 2-D float array (or nested list) into a table; ValueError on a wrong shape.
core::Table table_from(const py::array_t<double, py::array::c_style | py::array::forcecast>& array,
                       std::optional<std::size_t> columns = std::nullopt);

// (N, 3) array of positions; ValueError for any other shape.
core::Positions positions_from(const py::array_t<double, py::array::c_style | py::array::forcecast>& array);

}  // namespace vitrel::python
