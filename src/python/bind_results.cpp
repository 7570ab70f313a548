// The results file: the structure, rings, cavities and analysis groups stored beside a structure file.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "computation/cavity/cavity.hpp"
#include "core/errors.hpp"
#include "config/configuration.hpp"
#include "core/results_file.hpp"
#include "pipeline/results_location.hpp"
#include "python/bindings.hpp"

namespace vitrel::python {

namespace {

using core::ResultsFile;

// The match is exact and case-sensitive: 'R', 'rw' or an empty string raises a ValueError that
// quotes the mode. The constructor binding calls this while building its arguments, so a bad mode
// stops before any ResultsFile exists.
ResultsFile::Mode mode_from(const std::string& mode) {
  if (mode == "r") return ResultsFile::Mode::Read;
  if (mode == "w") return ResultsFile::Mode::Write;
  if (mode == "a") return ResultsFile::Mode::Append;
  throw core::ValueError("mode must be 'r', 'w' or 'a', not '" + mode + "'");
}

// Taking the member as a template argument leaves the two lambdas without captures; each ring kind
// is one instantiation. The getter returns by value, so Python receives a copy: appending to the
// returned list does not change the record, and the whole list has to be assigned back. Assigning
// None clears the member.
template <std::optional<std::vector<core::RingIndices>> ResultsFile::*member>
void ring_property(py::class_<ResultsFile>& c, const char* name) {
  c.def_property(
      name, [](const ResultsFile& f) { return f.*member; },
      [](ResultsFile& f, std::optional<std::vector<core::RingIndices>> rings) { f.*member = std::move(rings); });
}

}  // namespace

void bind_results(py::module_& m) {
  m.def("results_path_for", &core::results_path_for, py::arg("structure_path"), py::arg("frame") = 0,
        "The results file of a structure file: same stem, '.hdf5'; frame K > 0 of a trajectory has its own,\n"
        "'stem.frameK.hdf5'.");
  m.def(
      "results_location",
      [](const std::filesystem::path& structure_path, std::optional<std::filesystem::path> results_dir) {
        // The configuration is consulted only when results_dir is omitted, since the conditional
        // evaluates just one branch. An explicit folder therefore works without any configured
        // one.
        return pipeline::results_location(structure_path, results_dir ? *results_dir : config::configured_result_dir());
      },
      py::arg("structure_path"), py::arg("results_dir") = py::none(),
      "Where the results file of a structure file goes: beside it when its folder takes new files, else in "
      "results_dir (default: the configuration's result_dir) under a name keyed by its canonical path.");
  m.def(
      "save_structure",
      [](const std::filesystem::path& path, const core::Atoms& atoms) {
        // The order matters: the file has to exist for these atoms before its bond table can be
        // replaced.
        core::create_results_file(path, atoms);
        core::replace_bond_lengths(path, atoms);
      },
      py::arg("path"), py::arg("atoms"),
      "Creates the results file of the atoms when missing (keeping other groups of a file of the same "
      "structure) and replaces its atoms/bond_lengths.");

  py::class_<ResultsFile> c(m, "ResultsFile",
                            "A results file. Mode 'r' and 'a' read it at once; 'w' and 'a' write it on close() "
                            "(or at the end of a with block), atomically: a file of another structure is kept "
                            "under a new name. FileError 'Cannot read results.' for a file that does not fit.");
  c.def(py::init([](const std::filesystem::path& path, const std::string& mode, std::shared_ptr<core::Atoms> atoms) {
          // `atoms` may be left out, in which case a null pointer is passed on. The pointer is
          // shared, so the file object and the Python caller refer to the same structure.
          return std::make_unique<ResultsFile>(path, mode_from(mode), std::move(atoms));
        }),
        py::arg("path"), py::arg("mode") = "r", py::arg("atoms") = nullptr)
      .def_property_readonly("path", [](const ResultsFile& f) { return f.path; })
      .def_readonly("name", &ResultsFile::name)
      .def_readonly("version", &ResultsFile::version)
      .def_property(
          "atoms", [](const ResultsFile& f) { return f.atoms; },
          [](ResultsFile& f, std::shared_ptr<core::Atoms> atoms) { f.atoms = std::move(atoms); })
      .def_property_readonly("resolution",
                             [](const ResultsFile& f) -> std::optional<int> {
                               // Without a stored cavity setting there is no resolution to report,
                               // and the empty optional becomes None.
                               if (!f.cavity_setting) return std::nullopt;
                               return f.cavity_setting->resolution;
                             })
      .def_property_readonly(
          "cavity",
          [](const ResultsFile& f) -> std::shared_ptr<cavity::Cavity> {
            // A Cavity needs its structure as well as the stored domains, so if either is missing
            // the null pointer reaches Python as None.
            if (!f.domains || !f.atoms) return nullptr;
            // Each access builds a new Cavity that shares the atoms but copies the results.
            // Changing it does not alter this record until it is given back through set_cavity.
            auto c = std::make_shared<cavity::Cavity>(f.atoms);
            // The cast picks out the core::Results part of the file record, so only the cavity
            // results are copied and not the rings or analysis groups.
            c->results = static_cast<const core::Results&>(f);
            // Resolution and radii are restored together from the setting; without one the Cavity
            // keeps its initial values although it does hold results.
            if (f.cavity_setting) {
              c->resolution = f.cavity_setting->resolution;
              c->cutoff_radii = f.cavity_setting->cutoff_radii;
            }
            return c;
          },
          "The stored cavity results as a Cavity, or None.")
      .def(
          "set_cavity",
          [](ResultsFile& f, const cavity::Cavity& c) {
            // Checked before the first assignment, so a cavity that was never calculated leaves
            // the record as it was. The check also makes the dereferences below valid.
            if (!c.results || !c.resolution) throw core::ValueError("no cavity results to store");
            f.domains = c.results->domains;
            f.surface_cavities = c.results->surface_cavities;
            f.center_cavities = c.results->center_cavities;
            // The resolution goes into the record itself and into cavity_setting. The `resolution`
            // and `cavity` properties read it from the setting, so both have to be updated
            // together.
            f.resolution = *c.resolution;
            f.cavity_setting = core::CavitySetting{*c.resolution, c.cutoff_radii};
          },
          py::arg("cavity"))
      .def("read", &ResultsFile::read)
      .def("write", [](ResultsFile& f) { f.write(); },
           "Writes the file now. ValueError after close(), or for records its readers would refuse.")
      .def("close", &ResultsFile::close)
      .def("__enter__", [](ResultsFile& f) -> ResultsFile& { return f; }, py::return_value_policy::reference)
      .def("__exit__", [](ResultsFile& f, py::object, py::object, py::object) {
        // Runs however the block ends, so in the writing modes the file is also written when the
        // body raised. Returning false tells Python not to swallow that exception.
        f.close();
        return false;
      });
  // One property per analysis of the table ("pdf", ...): its record or None.
  core::RecordAnalyses::for_each([&](auto a) {
    using A = typename decltype(a)::type;
    // `A` is a different type in each round of for_each, so the lambdas are compiled once per
    // analysis and need no captures. As with the ring properties, reading gives a copy and
    // assigning None removes the record; an analysis added to the table gets its property without
    // a change here.
    c.def_property(
        A::name, [](const ResultsFile& f) { return f.analyses.get<A>(); },
        [](ResultsFile& f, std::optional<typename A::Record> record) { f.analyses.get<A>() = std::move(record); });
  });
  // The three ring lists are separate members, so assigning one kind leaves the others untouched.
  ring_property<&ResultsFile::rings_guttman>(c, "rings_guttman");
  ring_property<&ResultsFile::rings_king>(c, "rings_king");
  ring_property<&ResultsFile::rings_primitive>(c, "rings_primitive");
}

}  // namespace vitrel::python
