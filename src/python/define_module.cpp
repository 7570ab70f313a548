#include "python/bindings.hpp"

#include "util/version.hpp"

namespace vitrel::python {

void define_vitrelkit(py::module_& m) {
  m.doc() = "Structure analysis of glasses: structures, pair statistics, rings and cavities.";
  m.attr("__version__") = vitrel::version;
  bind_errors(m);
  bind_structure(m);
  bind_statistics(m);
  bind_rings(m);
  bind_cavities(m);
  bind_results(m);
  bind_neighbours(m);
  bind_network(m);
}

}  // namespace vitrel::python
