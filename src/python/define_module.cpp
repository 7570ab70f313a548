/*
 * Fills the extension module at import: docstring and version, then one bind call per area, then
 * the thread limit, taken once from the environment and later changed from Python through the same
 * core setter.
 */
#include "python/bindings.hpp"

#include "core/thread_limit.hpp"
#include "util/version.hpp"

namespace vitrel::python {

void define_vitrelkit(py::module_& m) {
  m.doc() = "Structure analysis of glasses: structures, pair statistics, rings and cavities.";
  m.attr("__version__") = vitrel::version;
  // pybind11 writes a function's signature when it is defined, so types bound later appear there
  // under their C++ names.
  bind_errors(m);
  bind_structure(m);
  bind_statistics(m);
  bind_rings(m);
  bind_cavities(m);
  bind_results(m);
  bind_neighbours(m);
  bind_network(m);
  bind_measured(m);
  bind_pores(m);

  // VITREL_NUM_THREADS applies from the import on; set_num_threads overrides it.
  if (const auto threads = core::thread_limit_from_environment()) core::set_thread_limit(*threads);
  m.def("set_num_threads", &core::set_thread_limit, py::arg("threads"),
        "Limit the computations of this process to `threads` threads (at least 1; default: VITREL_NUM_THREADS, "
        "else all cores).");
  m.def("get_num_threads", &core::thread_limit, "The number of threads the computations may use.");
}

}  // namespace vitrel::python
