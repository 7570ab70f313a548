#pragma once
// What every stored analysis gets from its one declaration: a slot in a record
// set, the locked atomic save, the checked load, its lines in the `results`
// printout. A declaration is a plain struct (see analysis_groups.hpp):
//
//   struct StoredVoronoi {
//     using Record = VoronoiGroup;
//     static constexpr const char* name = "voronoi";        // the group, the printout's key
//     static constexpr const char* missing = "volumes";     // "No volumes to save."
//     static void write(h5::Group& group, const Record&);
//     static Record read(const h5::Group& group);           // shapes checked; h5::Error
//     static void check(const Record&, const Atoms&);       // against the stored structure
//     static std::string summary(const Record&);            // after the name in `results`
//     static Record example(const Atoms&);                  // small and valid for these atoms
//   };
//
// Groups that are not one group of the root (rings, the cavity groups)
// declare `members`, `write_root`, `read_root` and `results_lines` instead.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/hdf5.hpp"
#include "core/results_update.hpp"

namespace vitrel::core {

class Atoms;
class ResultsFile;

template <typename A>
concept RootLevelAnalysis = requires { A::members; };

// The top-level members of the results file an analysis owns and replaces as a whole.
template <typename A>
std::vector<std::string> members_of() {
  if constexpr (RootLevelAnalysis<A>) return {A::members.begin(), A::members.end()};
  else return {A::name};
}

// Writes the record in place of whatever the root held under the analysis's members.
template <typename A>
void write_record(h5::Group& root, const typename A::Record& record) {
  if constexpr (RootLevelAnalysis<A>) {
    A::write_root(root, record);
  } else {
    root.remove(A::name);
    auto group = root.create_group(A::name);
    A::write(group, record);
  }
}

// Absent when the file does not hold it. With `atoms` (the structure read from
// the same file) it is checked against them too. h5::Error on a fault.
template <typename A>
std::optional<typename A::Record> read_record(const h5::Group& root, const Atoms* atoms) {
  if constexpr (RootLevelAnalysis<A>) {
    return A::read_root(root, atoms);
  } else {
    if (!root.has(A::name)) return std::nullopt;
    auto record = A::read(root.open_group(A::name));
    if (atoms) A::check(record, *atoms);
    return record;
  }
}

// Replaces the members in the results file of `atoms` by what `write` puts
// under the root, as one locked, atomic update: the other members are copied
// from the current file; a missing file, one of another structure or one that
// cannot be read gives a new file holding the structure part and the members.
UpdateOutcome replace_members(const std::filesystem::path& path, const Atoms& atoms,
                              const std::vector<std::string>& members, const std::function<void(h5::Group& root)>& write,
                              const UpdateOptions& options = {});

template <typename A>
UpdateOutcome save_analysis(const std::filesystem::path& path, const Atoms& atoms, const typename A::Record& record) {
  return replace_members(path, atoms, members_of<A>(), [&](h5::Group& root) { write_record<A>(root, record); });
}

// Absent when there is no file at `path`.
std::optional<h5::File> open_results_for_reading(const std::filesystem::path& path);

// The one analysis; absent without the file or the group. Any fault: FileError
// "Cannot read results.".
template <typename A>
std::optional<typename A::Record> load_analysis(const std::filesystem::path& path, const Atoms* atoms = nullptr) {
  try {
    auto file = open_results_for_reading(path);
    if (!file) return std::nullopt;
    return read_record<A>(file->root(), atoms);
  } catch (const std::exception& e) {
    throw FileError("Cannot read results.", e.what());
  }
}

// A list of declarations and one optional record per declaration.
template <typename... A>
struct AnalysisList {
  template <typename F>
  static void for_each(F&& f) {
    (f(std::type_identity<A>{}), ...);
  }

  template <typename D>
  static constexpr std::size_t index_of() {
    constexpr std::array<bool, sizeof...(A)> same = {std::is_same_v<D, A>...};
    for (std::size_t i = 0; i < same.size(); ++i)
      if (same[i]) return i;
    return sizeof...(A);
  }

  // Absent: not stored (in a file) or not computed (in a session).
  struct Records {
    std::tuple<std::optional<typename A::Record>...> values;  // not "slots": a Qt keyword

    template <typename D>
    std::optional<typename D::Record>& get() {
      static_assert(index_of<D>() < sizeof...(A), "not an analysis of this list");
      return std::get<index_of<D>()>(values);
    }
    template <typename D>
    const std::optional<typename D::Record>& get() const {
      static_assert(index_of<D>() < sizeof...(A), "not an analysis of this list");
      return std::get<index_of<D>()>(values);
    }
  };

  // Every record present under the root, each checked as read_record does.
  static Records read(const h5::Group& root, const Atoms* atoms) {
    Records records;
    for_each([&](auto a) {
      using D = typename decltype(a)::type;
      records.template get<D>() = read_record<D>(root, atoms);
    });
    return records;
  }

  static void write(h5::Group& root, const Records& records) {
    for_each([&](auto a) {
      using D = typename decltype(a)::type;
      if (const auto& record = records.template get<D>()) write_record<D>(root, *record);
    });
  }
};

// The list of the analyses of both lists (declared only, for decltype).
template <typename... A, typename... B>
AnalysisList<A..., B...> joined(AnalysisList<A...>, AnalysisList<B...>);

// "  pdf                  <summary>" or "  pdf                  -".
template <typename A>
std::string results_line(const std::optional<typename A::Record>& record) {
  return fmt::format("  {:<20} {}", A::name, record ? A::summary(*record) : std::string("-"));
}

}  // namespace vitrel::core
