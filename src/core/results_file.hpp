#pragma once
// The results file kept beside each structure (model.xyz -> model.hdf5): the
// structure itself, rings, cavity domains and cavities, and one group per
// further analysis. Created anew atomically; analyses replace only their group.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis_groups.hpp"
#include "core/hdf5.hpp"
#include "core/results.hpp"
#include "core/results_update.hpp"

namespace vitrel::core {

// Path of the results file of a structure file: same stem, ".hdf5" (the stem
// of a compressed file is that of the uncompressed name). Frame 0 of a
// trajectory shares that file; frame K > 0 has its own, "stem.frameK.hdf5",
// so results of one frame never displace another's.
std::filesystem::path results_path_for(const std::filesystem::path& structure_path, int frame = 0);

class ResultsFile : public Results {
 public:
  enum class Mode { Read, Write, Append };

  // Reads the file at once for Read and Append; `close` writes for Write and Append.
  ResultsFile(std::filesystem::path path, Mode mode, std::shared_ptr<Atoms> atoms = nullptr);
  ~ResultsFile() override;
  ResultsFile(const ResultsFile&) = delete;
  ResultsFile& operator=(const ResultsFile&) = delete;

  std::filesystem::path path;
  Mode mode;
  std::optional<CavitySetting> cavity_setting;  // present together with domains
  std::optional<std::vector<RingIndices>> rings_guttman, rings_king, rings_primitive;
  std::optional<std::string> name, version;  // after reading
  AnalysisRecords analyses;                  // the groups of the other analyses

  // Reads every stored analysis (see StoredAnalyses). Throws FileError "Cannot
  // read results." (caused by the reason) for a file that is not a results file
  // or whose content does not fit its layout: wrong kinds or shapes, sizes the
  // file cannot hold, a cell string that does not parse, ring or domain indices
  // outside their range, analysis groups that do not fit the structure.
  void read();
  // Creates the file anew from the members: a group not held here is dropped.
  // This is an atomic, locked update: a current file of another structure, or
  // one that cannot be read, is kept under a new name (see the outcome).
  // The records are checked first as every reader checks them (ValueError,
  // nothing written): a file is never written that its readers refuse.
  // ValueError after close().
  UpdateOutcome write(bool overwrite = true);
  void flush() { write(); }
  // Writes when the mode is Write or Append; afterwards the destructor does nothing.
  void close();
  bool closed() const { return closed_; }

 private:
  UpdateOutcome write_file(bool overwrite);
  bool closed_ = false;
};

// Creates the results file of a structure. A current file of the same
// structure is left as it is; one of another structure or one that cannot be
// read is kept under a new name.
UpdateOutcome create_results_file(const std::filesystem::path& path, const Atoms& atoms);

// What analyses replace (see replace_members in stored_analysis.hpp), each an
// atomic, locked update of the file of `atoms`.
UpdateOutcome replace_bond_lengths(const std::filesystem::path& path, const Atoms& atoms);
// ValueError for a ring of fewer than three atoms or an index outside 0 ... atom_count - 1.
void check_rings(const std::vector<RingIndices>& rings, int atom_count);

// ValueError for an index outside the atoms.
UpdateOutcome replace_rings(const std::filesystem::path& path, const Atoms& atoms, const std::string& group_name,
                            const std::vector<RingIndices>& rings);
// The structure's bond table (when it has one) and every given ring group in
// one update, so that the file never holds rings of another bond table.
// ValueError for an index outside the atoms.
UpdateOutcome replace_ring_groups(const std::filesystem::path& path, const Atoms& atoms,
                                  const std::vector<std::pair<std::string, std::vector<RingIndices>>>& groups);
// `cavity_setting`, `critical_domains`, `domains`, then the cavity groups present.
UpdateOutcome replace_cavities(const std::filesystem::path& path, const Atoms& atoms, const CavitySetting& setting,
                               const Domains& domains, const std::optional<Cavities>& surface_cavities,
                               const std::optional<Cavities>& center_cavities);

// The lines of an analysis in `vitrel-cli results`, under its section title
// (`section` of the declaration, "Analyses:" unless declared).
template <typename A>
std::vector<std::string> results_lines(const ResultsFile& file) {
  if constexpr (RootLevelAnalysis<A>) return A::results_lines(file);
  else return {results_line<A>(file.analyses.get<A>())};
}
template <typename A>
std::string results_section() {
  if constexpr (requires { A::section; }) return A::section;
  else return "Analyses:";
}

// name, version, atoms (with bond lengths) and original_data, replacing them.
void write_structure_part(h5::Group& root, const Atoms& atoms);

// Ring groups ("rings_guttman", ...): rows padded with -1 to the longest ring.
void write_ring_indexes(h5::Group& root, const std::string& group_name, const std::vector<RingIndices>& rings);
// The one reader of ring groups: absent without the group; h5::Error unless
// every row holds at least three atom indices in 0 ... atom_count - 1 followed
// only by -1 padding.
std::optional<std::vector<RingIndices>> read_ring_indexes(const h5::Group& root, const std::string& group_name,
                                                          int atom_count);

void write_cutoff_radii(h5::Group& group, const std::string& name, const CutoffRadiiSetting& radii);
CutoffRadiiSetting read_cutoff_radii(const h5::Group& group, const std::string& name);

}  // namespace vitrel::core
