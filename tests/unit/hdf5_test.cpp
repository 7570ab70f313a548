/*
 * Checks the h5 wrapper by writing groups, datasets and attributes, closing the file and reading
 * them back through a new read-only handle. The writing handles live in inner blocks, because
 * their destruction closes the file before it is opened again. The last test covers unusable files
 * and mismatched requests, which must end in h5::Error.
 */
#include "core/hdf5.hpp"

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace h5 = vitrel::core::h5;
using vitrel::test::TempDir;

TEST(Hdf5, DatasetsOfEveryKindRoundTrip) {
  TempDir dir;
  const auto path = dir / "a.hdf5";
  {
    auto file = h5::File::create(path);
    auto& root = file.root();
    const std::vector<double> positions{1, 2, 3, 4, 5, 6};
    root.create_group("atoms").write("positions", std::span<const double>(positions), {2, 3});
    const std::vector<std::int64_t> rings{0, 1, 2, 3, -1, -1};
    root.create_group("rings").write("indexes", std::span<const std::int64_t>(rings), {2, 3}, true);
    const std::vector<std::int32_t> centers{7, 8, 9};
    root.write("centers", std::span<const std::int32_t>(centers), {1, 3});
    root.write("name", std::vector<std::string>{"vitrelkit"}, {1});
    // A character outside ASCII and a line break: the string must come back whole, with its length
    // counted in bytes, not letters.
    root.write("text", std::vector<std::string>{"Si\u00e9 2\nline"}, {1}, true);
    // A dataset with one dimension of length 0 exists and can be read, giving no values. It is not
    // the same as a scalar, which has no dimensions but one value.
    root.write("empty", std::span<const double>(), {0});
    root.write_scalar("nan", std::nan(""));
    root.write_scalar("resolution", std::int64_t{64});
    root.set_attribute("volume", std::string("CUB 10.0"));
    root.set_attribute("number", std::int64_t{3});
  }
  auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  const auto& root = file.root();
  EXPECT_TRUE(root.has("atoms/positions"));
  // A path whose intermediate group is absent answers false instead of raising an error.
  EXPECT_FALSE(root.has("atoms/missing/deeper"));
  EXPECT_TRUE(root.has_group("atoms"));
  EXPECT_FALSE(root.has_dataset("atoms"));
  auto positions = root.open_group("atoms").read_f64("positions");
  EXPECT_EQ(positions.dims, (h5::Dims{2, 3}));
  EXPECT_EQ(positions.data, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  auto rings = root.open_group("rings").read_i64("indexes");
  EXPECT_EQ(rings.data, (std::vector<std::int64_t>{0, 1, 2, 3, -1, -1}));
  EXPECT_EQ(root.read_i32("centers").data, (std::vector<std::int32_t>{7, 8, 9}));
  EXPECT_EQ(root.read_f64("centers").data, (std::vector<double>{7, 8, 9}));  // converted on read
  EXPECT_EQ(root.read_strings("name").data, std::vector<std::string>{"vitrelkit"});
  EXPECT_EQ(root.read_strings("text").data.front(), "Si\u00e9 2\nline");
  EXPECT_EQ(root.dims("empty"), h5::Dims{0});
  EXPECT_TRUE(root.read_f64("empty").data.empty());
  auto nan = root.read_f64("nan");
  EXPECT_TRUE(nan.is_scalar());
  // NaN compares unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(nan.data.at(0)));
  EXPECT_EQ(root.read_i64("resolution").data.at(0), 64);
  EXPECT_EQ(root.kind("name"), h5::ElementKind::String);
  EXPECT_EQ(root.kind("resolution"), h5::ElementKind::Integer);
  EXPECT_EQ(root.string_attribute("volume"), "CUB 10.0");
  EXPECT_EQ(root.integer_attribute("number"), 3);
  // Groups and datasets come in one list sorted by name, not in the order they were written;
  // attributes are not part of it.
  EXPECT_EQ(root.members(), (std::vector<std::string>{"atoms", "centers", "empty", "name", "nan", "resolution",
                                                     "rings", "text"}));
}

TEST(Hdf5, RemovingOneMemberLeavesTheOthers) {
  TempDir dir;
  const auto path = dir / "a.hdf5";
  {
    auto file = h5::File::create(path);
    const std::vector<double> v{1.5};
    file.root().create_group("pdf").write("r", std::span<const double>(v), {1});
    file.root().create_group("atoms").write("radii", std::span<const double>(v), {1});
  }
  {
    auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
    // Removal frees the name, so the group can be created again below with a dataset of another
    // length (two values after one), while "atoms" stays as it was.
    file.root().remove("pdf");
    file.root().remove("pdf");  // absent: nothing happens
    const std::vector<double> w{2.5, 3.5};
    file.root().create_group("pdf").write("r", std::span<const double>(w), {2});
  }
  auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  EXPECT_EQ(file.root().open_group("pdf").read_f64("r").data, (std::vector<double>{2.5, 3.5}));
  EXPECT_EQ(file.root().open_group("atoms").read_f64("radii").data, (std::vector<double>{1.5}));
}

TEST(Hdf5, ErrorsAreExceptionsNotCrashes) {
  TempDir dir;
  vitrel::test::write_file(dir / "garbage.hdf5", "this is not an HDF5 file\n");
  EXPECT_FALSE(h5::File::is_hdf5(dir / "garbage.hdf5"));
  EXPECT_THROW(h5::File::open(dir / "garbage.hdf5", h5::File::Mode::ReadOnly), h5::Error);
  EXPECT_THROW(h5::File::open(dir / "missing.hdf5", h5::File::Mode::ReadOnly), h5::Error);
  auto file = h5::File::create(dir / "a.hdf5");
  EXPECT_THROW(file.root().read_f64("nothing"), h5::Error);
  // The shape asks for two values and the span has none, so the write is refused.
  EXPECT_THROW(file.root().write("x", std::span<const double>(), {2}), h5::Error);  // shape mismatch
  file.root().write("names", std::vector<std::string>{"a"}, {1});
  // Integers are converted to doubles on read, as in the round trip above, but strings are not.
  EXPECT_THROW(file.root().read_f64("names"), h5::Error);
}
