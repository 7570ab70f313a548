// The results fuzz target is only as good as its decoder: the template must be
// a complete results file the readers accept (else every input stops at the
// first check), and the operations must produce the layouts they promise.
#include <gtest/gtest.h>

#include <string>

#include <hdf5.h>

#include "computation/ring_storage.hpp"
#include "core/analysis_groups.hpp"
#include "core/hdf5.hpp"
#include "core/io/hdf5_file.hpp"
#include "core/results_file.hpp"
#include "fuzz_support.hpp"
#include "results_decoder.hpp"

namespace {

namespace core = vitrel::core;
namespace fuzz = vitrel::fuzz;

std::filesystem::path decode(const std::string& bytes) {
  fuzz::clear_scratch();
  const auto path = fuzz::scratch_dir() / "case.hdf5";
  fuzz::decode_results_file(bytes, path);
  return path;
}

TEST(ResultsDecoder, EmptyInputIsTheCompleteTemplate) {
  const auto path = decode("");
  core::ResultsFile results(path, core::ResultsFile::Mode::Read);
  ASSERT_TRUE(results.atoms);
  EXPECT_EQ(results.atoms->number, 6);
  ASSERT_TRUE(results.domains && results.surface_cavities && results.center_cavities);
  EXPECT_EQ(results.domains->number, 2);
  ASSERT_TRUE(results.cavity_setting);
  EXPECT_EQ(results.cavity_setting->resolution, 64);

  // The hexagon's Si-O sides are bonds, so the stored ring closes.
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
  auto rings = vitrel::computation::read_rings(file.root(), vitrel::computation::RingType::GUTTMAN, *results.atoms);
  ASSERT_TRUE(rings);
  ASSERT_EQ(rings->size(), 1u);
  EXPECT_TRUE(rings->front().close());
  auto king = vitrel::computation::read_rings(file.root(), vitrel::computation::RingType::KING, *results.atoms);
  ASSERT_TRUE(king);
  EXPECT_TRUE(king->empty());
  file.close();

  {
    // Every analysis of the table, each accepted against the stored structure.
    const auto reopened = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
    core::StoredAnalyses::for_each([&](auto a) {
      using A = typename decltype(a)::type;
      EXPECT_TRUE(core::read_record<A>(reopened.root(), results.atoms.get())) << A::name;
    });
  }

  core::io::HDF5File frames(path.string());
  EXPECT_EQ(frames.info().num_frames, 1);
  EXPECT_EQ(frames.getatoms(0).number, 6);
  const auto cached = frames.getresults(0, 64);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->surface_cavities);
}

TEST(ResultsDecoder, FlagBitStartsFromAnEmptyFile) {
  const auto path = decode("\x01");
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
  EXPECT_TRUE(file.root().members().empty());
}

// flags 0 (template); put dataset; place 1 ("atoms"), member 0 ("positions"),
// no renumbering; f64; rank 1 with the absurd size 2^40; contiguous request.
TEST(ResultsDecoder, AbsurdSizesAreDeclaredButNeverAllocated) {
  const auto path = decode(std::string("\x00\x00\x01\x00\x00\x00\x01\xed\x00", 9));
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
  const auto atoms = file.root().open_group("atoms");
  EXPECT_EQ(atoms.dims("positions"), (core::h5::Dims{hsize_t{1} << 40}));
  const hid_t dataset = H5Dopen2(atoms.id(), "positions", H5P_DEFAULT);
  ASSERT_GE(dataset, 0);
  EXPECT_EQ(H5Dget_storage_size(dataset), 0u);
  H5Dclose(dataset);
}

// flags 0; put dataset at "rings_guttman/indexes" (place 3, member 0) as i64
// (type 3) of shape (1, 2) written from int8 values 7 and -1 (value mode 0).
TEST(ResultsDecoder, SmallDatasetsHoldTheDecodedValues) {
  const auto path = decode(std::string("\x00\x00\x03\x00\x00\x03\x02\x01\x02\x00\x00\x07\xff", 13));
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
  const auto table = file.root().open_group("rings_guttman").read_i64("indexes");
  EXPECT_EQ(table.dims, (core::h5::Dims{1, 2}));
  EXPECT_EQ(table.data, (std::vector<std::int64_t>{7, -1}));
}

}  // namespace
