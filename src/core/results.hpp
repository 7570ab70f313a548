/*
 * Bundles a shared atom set with optional records for domains and cavities, where an empty
 * optional means no such record is present, as distinct from a calculation that found nothing. The
 * fields are public and the class enforces no link between them, so whoever fills them keeps the
 * records matched to the atoms. Cavities refer to domains by index and make sense only beside the
 * domains they were computed with.
 */
#pragma once
// One frame's structure and cavity results, as carried through the program and
// stored in the results files.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/atoms.hpp"
#include "core/cavity_results.hpp"

namespace vitrel::core {

class Results {
 public:
  Results() = default;
  Results(std::string filepath, int frame, int resolution, std::shared_ptr<Atoms> atoms,
          std::optional<Domains> domains = std::nullopt, std::optional<Cavities> surface_cavities = std::nullopt,
          std::optional<Cavities> center_cavities = std::nullopt);
  // Virtual because ResultsFile does its last write in its own destructor, which a delete through
  // a Results pointer must reach. Declaring it suppresses the implicit moves, so they are spelled
  // out below.
  virtual ~Results() = default;
  // The cavity records hold large triangle meshes: moves must not copy them.
  Results(const Results&) = default;
  Results(Results&&) noexcept = default;
  Results& operator=(const Results&) = default;
  Results& operator=(Results&&) noexcept = default;

  std::string filepath;
  int frame = 0;
  int resolution = 0;
  // Copying a Results copies only this pointer, so both objects then share one set of atoms. It is
  // null after reading a file without an atoms group.
  std::shared_ptr<Atoms> atoms;
  std::optional<Domains> domains;
  std::optional<Cavities> surface_cavities;
  std::optional<Cavities> center_cavities;

  // "x.xyz, frame 1, resolution 64, 2.5% cavities (surface-based), ..."
  std::string description(bool domain_volume = true, bool surface_cavity_volume = true,
                          bool center_cavity_volume = true) const;

  // Legacy accessors; each logs "use of deprecated property" first.
  std::optional<int> number_of_atoms() const;
  std::optional<Positions> atom_positions() const;
  std::optional<std::vector<double>> atom_radii() const;
  std::optional<int> number_of_domains() const;
  std::optional<std::vector<double>> domain_volumes() const;
  std::optional<std::vector<double>> domain_surface_areas() const;
  std::optional<std::vector<std::array<std::int32_t, 3>>> domain_centers() const;
  std::optional<std::vector<TriangleMesh>> domain_triangles() const;
  std::optional<int> number_of_multicavities() const;
  std::optional<std::vector<double>> multicavity_volumes() const;
  std::optional<std::vector<double>> multicavity_surface_areas() const;
  std::optional<std::vector<std::vector<std::int32_t>>> multicavities() const;
  std::optional<std::vector<TriangleMesh>> multicavity_triangles() const;
  std::optional<int> number_of_center_multicavities() const;
  std::optional<std::vector<double>> center_multicavity_volumes() const;
  std::optional<std::vector<double>> center_multicavity_surface_areas() const;
  std::optional<std::vector<std::vector<std::int32_t>>> center_multicavities() const;
  std::optional<std::vector<TriangleMesh>> center_multicavity_triangles() const;
};

}  // namespace vitrel::core
