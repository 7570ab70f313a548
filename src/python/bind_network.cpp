// Network connectivity (Q^n, bridging anions, polyhedral linkage), ring sizes
// in formers, and radical Voronoi volumes, as dicts of numpy arrays.
#include <pybind11/stl.h>

#include <optional>

#include "computation/network_connectivity.hpp"
#include "computation/ring.hpp"
#include "computation/voronoi_volumes.hpp"
#include "python/arrays.hpp"
#include "python/bindings.hpp"

namespace vitrel::python {

namespace {

// None keeps the defaults that NetworkSettings starts with. A list from the caller replaces them
// and raises the matching `_given` flag, even when the list is empty, so the computation can tell
// a requested choice from a default one.
computation::NetworkSettings network_settings(const std::optional<std::vector<std::string>>& formers,
                                              const std::optional<std::vector<std::string>>& anions) {
  computation::NetworkSettings settings;
  // The comma operator keeps both assignments under the one `if`; split into two statements
  // without braces, the flag would be set for None too.
  if (formers) settings.formers = *formers, settings.formers_given = true;
  if (anions) settings.anions = *anions, settings.anions_given = true;
  return settings;
}

// Runs the connectivity computation, then turns its index-based result into dicts keyed by element
// name, next to the per-atom arrays.
py::dict network(const core::Atoms& atoms, const std::optional<std::vector<std::string>>& formers,
                 const std::optional<std::vector<std::string>>& anions) {
  computation::NetworkConnectivity net;
  {
    // The lock is released just for the C++ computation, which works on plain C++ values. The
    // inner block ends before the first py::dict is created, because touching Python objects needs
    // the lock again; `net` is declared outside so that it outlives the block.
    py::gil_scoped_release release;
    net = computation::network_connectivity(atoms, network_settings(formers, anions));
  }
  py::dict q_counts, q_fractions, bridging, non_bridging;
  // `f` indexes the vectors, and `k` is the same former as the int that the fraction methods take.
  for (std::size_t f = 0; f < net.formers.size(); ++f) {
    const int k = static_cast<int>(f);
    q_counts[py::str(net.formers[f])] = copy_of(net.q_counts[f]);
    std::vector<double> fractions;
    // One fraction is computed for each entry of q_counts[f], so the two arrays have equal length
    // and index n means the same Q^n in both. With counts for n = 0 to 4, five fractions follow.
    for (std::size_t n = 0; n < net.q_counts[f].size(); ++n) fractions.push_back(net.q_fraction(k, static_cast<int>(n)));
    q_fractions[py::str(net.formers[f])] = copy_of(fractions);
    bridging[py::str(net.formers[f])] = net.bridging_fraction(k);
    non_bridging[py::str(net.formers[f])] = net.non_bridging_fraction(k);
  }
  py::list linkage;
  // Each linkage entry stores its formers as positions in net.formers. They are translated to
  // names here, so (0, 1) with formers Si and B becomes the pair ('Si', 'B').
  for (const auto& l : net.linkage) {
    py::dict entry;
    entry["pair"] = py::make_tuple(net.formers[static_cast<std::size_t>(l.former_a)],
                                   net.formers[static_cast<std::size_t>(l.former_b)]);
    entry["corner"] = l.corner;
    entry["edge"] = l.edge;
    entry["face"] = l.face;
    linkage.append(entry);
  }
  py::dict out;
  out["formers"] = net.formers;
  out["anions"] = net.anions;
  out["former_kind"] = copy_of(net.former_kind);
  out["anion_kind"] = copy_of(net.anion_kind);
  out["q"] = copy_of(net.q);
  out["corners"] = copy_of(net.corners);
  out["anion_former_count"] = copy_of(net.anion_former_count);
  out["q_counts"] = q_counts;
  out["q_fractions"] = q_fractions;
  out["bridging_fraction"] = bridging;
  out["non_bridging_fraction"] = non_bridging;
  out["anions_total"] = net.anions_total;
  out["bridging"] = net.bridging;
  out["non_bridging"] = net.non_bridging;
  out["free_anions"] = net.free_anions;
  out["linkage"] = linkage;
  return out;
}

py::array_t<int> former_ring_sizes(const core::Atoms& atoms, const py::iterable& rings,
                                   const std::optional<std::vector<std::string>>& formers,
                                   const std::optional<std::vector<std::string>>& anions) {
  std::vector<std::vector<int>> sequences;
  // The iterable is walked once, so a generator works too, and Ring objects may be mixed with
  // plain sequences. The isinstance test comes first because a Ring is not itself a list of
  // integers; anything else must convert to a vector of ints or the cast raises. The order of the
  // input is kept in `sequences`.
  for (const py::handle item : rings) {
    if (py::isinstance<computation::Ring>(item)) sequences.push_back(item.cast<const computation::Ring&>().indexes);
    else sequences.push_back(item.cast<std::vector<int>>());
  }
  // Connectivity is computed afresh from the structure with the given formers and anions, since it
  // decides which ring atoms count as formers. Unlike in network(), the interpreter lock stays
  // held here.
  const auto net = computation::network_connectivity(atoms, network_settings(formers, anions));
  return copy_of(computation::former_ring_sizes(net, sequences));
}

// With radii of None the settings keep their own default; a dict from the caller replaces the
// radii map as a whole.
py::dict voronoi(const core::Atoms& atoms, const std::optional<std::map<std::string, double>>& radii) {
  computation::VoronoiSettings settings;
  if (radii) settings.radii = *radii;
  computation::VoronoiVolumes v;
  {
    // As in network(), the lock is given up for the computation alone and is held again once the
    // block closes, before the dicts are built.
    py::gil_scoped_release release;
    v = computation::voronoi_volumes(atoms, settings);
  }
  // Statistics are keyed by element symbol, while `volumes` and `radii` below stay as per-atom
  // arrays.
  py::dict elements;
  for (const auto& s : v.elements) {
    py::dict e;
    e["atoms"] = s.atoms;
    e["mean"] = s.mean;
    e["std"] = s.stddev;
    e["min"] = s.min;
    e["max"] = s.max;
    elements[py::str(s.element)] = e;
  }
  py::dict out;
  out["volumes"] = copy_of(v.volumes);
  out["radii"] = copy_of(v.radii);
  out["cell_volume"] = v.cell_volume;
  out["elements"] = elements;
  return out;
}

}  // namespace

// py::kw_only() makes everything after it keyword-only, so formers and anions, which have the same
// type, cannot be swapped by position.
void bind_network(py::module_& m) {
  m.def("network", &network, py::arg("atoms"), py::kw_only(), py::arg("formers") = py::none(),
        py::arg("anions") = py::none(),
        "Connectivity of the network from the structure's bonds. formers default to Si, B, P, Ge, Al and "
        "anions to O (those in the structure); an anion bonded to two or more formers is bridging, and a "
        "former's n of Q^n counts its bridging anions. Returns a dict: per atom 'q', 'corners', "
        "'anion_former_count', 'former_kind', 'anion_kind' (-1 where they do not apply); per former "
        "'q_counts', 'q_fractions', 'bridging_fraction', 'non_bridging_fraction'; the anion counts; "
        "'linkage': corner/edge/face-sharing polyhedra per pair of former elements.");
  m.def("former_ring_sizes", &former_ring_sizes, py::arg("atoms"), py::arg("rings"), py::kw_only(),
        py::arg("formers") = py::none(), py::arg("anions") = py::none(),
        "Ring sizes counted in network formers only (an n-membered ring of silica has 2n atoms): the "
        "number of former atoms in each ring (Ring records or sequences of atom indices).");
  m.def("voronoi", &voronoi, py::arg("atoms"), py::kw_only(), py::arg("radii") = py::none(),
        "Per-atom volumes (A^3) of the radical Voronoi tessellation of the periodic cell; radii per element "
        "(elements not given take their covalent radius). Returns a dict: 'volumes', 'radii' (per atom), "
        "'cell_volume', 'elements' (per element: atoms, mean, std, min, max).");
}

}  // namespace vitrel::python
