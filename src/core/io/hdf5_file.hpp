#pragma once
// The frame-wise results file of the calculation cache and the HDF5 export:
// the atoms of every frame and the cavity results per frame and resolution,
// with an `info` group recording what was calculated when.
#include <memory>
#include <optional>
#include <string>

#include "core/io/input_file.hpp"
#include "core/io/result_info.hpp"
#include "core/results.hpp"

namespace vitrel::core::io {

class ResultFile : public InputFile {
 public:
  ResultFile(const std::string& path, std::optional<std::string> sourcefilepath);

  // The bookkeeping (read on first use, like `info`).
  ResultInfo& result_info();

  // The frame's results when domains were recorded for it at that resolution.
  std::optional<Results> getresults(int frame, int resolution, bool with_triangles = true);
  // Writes the results and records their timestamps in the info.
  void addresults(const Results& results, bool overwrite = true);

  virtual void writeinfo() = 0;
  virtual std::optional<Results> readresults(int frame, int resolution, bool with_triangles = true) = 0;
  virtual void writeresults(const Results& results, bool overwrite = true) = 0;

 protected:
  ResultInfo resinfo_;
  std::optional<std::string> constructor_source_;
};

class HDF5File : public ResultFile {
 public:
  explicit HDF5File(const std::string& path, std::optional<std::string> sourcefilepath = std::nullopt);

  // Writes every frame of a structure file into a new frame-wise file;
  // `symbols` name the atom types of a file whose atoms carry none.
  static std::unique_ptr<HDF5File> fromInputFile(const std::string& path, const std::string& sourcefilepath,
                                                 const Symbols& symbols = std::nullopt);

  void readinfo() override;
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "hdf5"; }
  void writeinfo() override;
  std::optional<Results> readresults(int frame, int resolution, bool with_triangles = true) override;
  void writeresults(const Results& results, bool overwrite = true) override;
};

}  // namespace vitrel::core::io
