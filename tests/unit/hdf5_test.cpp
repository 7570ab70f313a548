/*
 * Writes small and large HDF5 files into a temporary directory through the h5 wrapper, then reads
 * them back, usually through a newly opened handle so that the values come from a finished file.
 * Where the stored form matters, raw HDF5 C calls on the wrapper's own ids check layout, filters
 * and values independently of the wrapper's reader. Other files are made with the C library alone,
 * or have bytes overwritten on disk, to show what the wrapper accepts and what it turns into
 * h5::Error. Each write handle goes out of scope or is closed before the file is reopened.
 */
#include "core/hdf5.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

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
    // A character outside ASCII and a line break must both survive storage unchanged.
    root.write("text", std::vector<std::string>{"Si\u00e9 2\nline"}, {1}, true);
    // A dimension of 0 is a valid shape: the dataset exists, keeps its dims and reads back without
    // values.
    root.write("empty", std::span<const double>(), {0});
    root.write_scalar("nan", std::nan(""));
    root.write_scalar("resolution", std::int64_t{64});
    root.set_attribute("volume", std::string("CUB 10.0"));
    root.set_attribute("number", std::int64_t{3});
  }
  auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  const auto& root = file.root();
  EXPECT_TRUE(root.has("atoms/positions"));
  // A path whose middle part is missing gives false, not an error, so callers may ask for a deep
  // path without testing each level.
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
  // Scalars are stored without dimensions, which sets them apart from a dataset of shape {1}.
  EXPECT_TRUE(nan.is_scalar());
  // NaN compares unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(nan.data.at(0)));
  EXPECT_EQ(root.read_i64("resolution").data.at(0), 64);
  EXPECT_EQ(root.kind("name"), h5::ElementKind::String);
  EXPECT_EQ(root.kind("resolution"), h5::ElementKind::Integer);
  EXPECT_EQ(root.string_attribute("volume"), "CUB 10.0");
  EXPECT_EQ(root.integer_attribute("number"), 3);
  // Members come back sorted by name, not in the order written: "rings" was created second but is
  // listed next to last. Attributes such as "volume" are not members.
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
    file.root().remove("pdf");
    file.root().remove("pdf");  // absent: nothing happens
    const std::vector<double> w{2.5, 3.5};
    // The freed name can be used again at once, here with two values where the old dataset had
    // one.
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
  EXPECT_THROW(file.root().write("x", std::span<const double>(), {2}), h5::Error);  // shape mismatch
  file.root().write("names", std::vector<std::string>{"a"}, {1});
  // Text is not converted to numbers, unlike integers, which read_f64 does convert.
  EXPECT_THROW(file.root().read_f64("names"), h5::Error);
}

// Large numeric datasets are written chunk by chunk, deflated on all cores:
// HDF5's own reader must decode them (the read below bypasses ours), and ours
// must give back every value, through edge chunks, a cut along an inner axis,
// chunks that do not shrink (random integers: stored without the filter) and
// every type.
TEST(Hdf5, LargeDatasetsAreDeflatedChunksHdf5ItselfReads) {
  TempDir dir;
  const auto path = dir / "large.hdf5";
  // A fixed seed gives the same data on each run, so a failure can be repeated.
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> noise(-1, 1);
  struct Case {
    const char* name;
    h5::Dims dims;
    bool random;  // incompressible
  };
  // The sizes surround a limit in bytes: 8193 doubles take 65544 bytes and are chunked, while the
  // 8191 further down take 65528 and are not.
  const Case cases[] = {
      {"mesh-like, cut along the triangles", {2, 40001, 3, 3}, false},
      {"random", {150001}, true},
      {"one row longer than a chunk", {2, 200000}, false},
      {"leading axis of one", {1, 300000}, false},
      {"just above the threshold, one chunk", {8193}, false},
  };
  std::vector<std::vector<double>> values;
  {
    auto file = h5::File::create(path);
    for (const Case& c : cases) {
      std::vector<double> v(h5::element_count(c.dims));
      // The regular data repeat every 977 values, so deflate finds long matches. Multiples of 0.25
      // are exact in binary, which keeps the later comparisons exact.
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = c.random ? noise(rng) : static_cast<double>(i % 977) * 0.25;
      file.root().write(c.name, std::span<const double>(v), c.dims);
      values.push_back(std::move(v));
    }
    std::vector<std::int32_t> i32(100000);
    std::vector<std::int64_t> i64(50000);
    // The subtraction is unsigned and wraps below 500; the cast brings back the negative value, so
    // i = 1 gives 7 - 500 = -493. The values run from -500 to 499.
    for (std::size_t i = 0; i < i32.size(); ++i) i32[i] = static_cast<std::int32_t>(i * 7 % 1000 - 500);
    for (auto& x : i64) x = static_cast<std::int64_t>(rng());  // random bits: deflate cannot shrink them
    file.root().write("i32", std::span<const std::int32_t>(i32), {1000, 100});
    file.root().write("i64", std::span<const std::int64_t>(i64), {50000});
    // The handle is still in scope, so it is closed by name; the reads below then go through a
    // newly opened one.
    file.close();
    auto again = h5::File::open(path, h5::File::Mode::ReadOnly);
    EXPECT_EQ(again.root().read_i32("i32").data, i32);
    EXPECT_EQ(again.root().read_i64("i64").data, i64);
  }
  auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    const auto ours = file.root().read_f64(cases[k].name);
    EXPECT_EQ(ours.dims, cases[k].dims);
    EXPECT_EQ(ours.data, values[k]);
    // These C handles have no owner that closes them, hence the explicit H5Pclose and H5Dclose at
    // the end of each round.
    const hid_t dataset = H5Dopen2(file.root().id(), cases[k].name, H5P_DEFAULT);
    ASSERT_GE(dataset, 0);
    const hid_t plist = H5Dget_create_plist(dataset);
    EXPECT_EQ(H5Pget_layout(plist), H5D_CHUNKED);
    unsigned flags = 0;
    std::size_t n = 0;
    // Asks only for the identifier of the first filter, so the name and value buffers are null.
    // Random data pass too: the dataset still declares deflate, and skipping it is recorded chunk
    // by chunk.
    EXPECT_EQ(H5Pget_filter2(plist, 0, &flags, &n, nullptr, 0, nullptr, nullptr), H5Z_FILTER_DEFLATE);
    std::vector<double> theirs(values[k].size());
    EXPECT_GE(H5Dread(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, theirs.data()), 0);
    EXPECT_EQ(theirs, values[k]);
    // Regular data must shrink below a quarter of their raw size, for 8193 doubles below 16386
    // bytes. Random data are left out because they do not shrink.
    if (!cases[k].random) EXPECT_LT(H5Dget_storage_size(dataset), values[k].size() * sizeof(double) / 4);
    H5Pclose(plist);
    H5Dclose(dataset);
  }
  // Below the threshold: contiguous, as before.
  auto small = h5::File::create(dir / "small.hdf5");
  const std::vector<double> few(8191, 1.0);
  small.root().write("few", std::span<const double>(few), {few.size()});
  const hid_t dataset = H5Dopen2(small.root().id(), "few", H5P_DEFAULT);
  const hid_t plist = H5Dget_create_plist(dataset);
  EXPECT_EQ(H5Pget_layout(plist), H5D_CONTIGUOUS);
  H5Pclose(plist);
  H5Dclose(dataset);
}

// Files from other writers: other chunk shapes and filters go through HDF5's
// own read; a chunk that does not inflate is an error, not a crash.
TEST(Hdf5, OtherChunkingReadsAndDamagedChunksAreErrors) {
  TempDir dir;
  const auto path = dir / "other.hdf5";
  std::vector<double> v(60000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i % 100);
  {
    const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    // 64 does not divide 300, so the fifth row of chunks is only partly filled, with 300 - 256 =
    // 44 rows of data. The chunks also cut the second axis into four.
    const hsize_t dims[2] = {300, 200}, chunk[2] = {64, 50};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    for (const bool shuffle : {false, true}) {
      const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
      H5Pset_chunk(plist, 2, chunk);
      // Filters run in the order they are set, so shuffle must come before deflate to regroup the
      // bytes that deflate then compresses.
      if (shuffle) H5Pset_shuffle(plist);
      H5Pset_deflate(plist, 6);
      const hid_t dataset = H5Dcreate2(file, shuffle ? "shuffled" : "blocks", H5T_IEEE_F64LE, space, H5P_DEFAULT,
                                       plist, H5P_DEFAULT);
      H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
      H5Dclose(dataset);
      H5Pclose(plist);
    }
    H5Sclose(space);
    H5Fclose(file);
  }
  {
    auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
    EXPECT_EQ(file.root().read_f64("blocks").data, v);
    EXPECT_EQ(file.root().read_f64("shuffled").data, v);
    // At 480000 bytes this is well above the size at which the wrapper starts to chunk, and the
    // chunk query below needs a chunked dataset.
    file.root().write("ours", std::span<const double>(v), {300, 200});
  }
  // Overwrite the middle of our dataset's first chunk.
  haddr_t address = 0;
  hsize_t size = 0;
  {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    const hid_t dataset = H5Dopen2(file.root().id(), "ours", H5P_DEFAULT);
    const hid_t space = H5Dget_space(dataset);
    hsize_t offset[2];
    unsigned mask = 0;
    // Gives the position in the file and the stored, compressed size of chunk 0, which the plain
    // file stream below needs to hit its bytes.
    ASSERT_GE(H5Dget_chunk_info(dataset, space, 0, offset, &mask, &address, &size), 0);
    H5Sclose(space);
    H5Dclose(dataset);
  }
  // The 32 junk bytes start at size / 2, so a chunk of more than 64 bytes holds them completely
  // and nothing beyond it is overwritten.
  ASSERT_GT(size, 64u);
  {
    // Opening for both input and output keeps the existing contents; output alone would empty the
    // file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(address + size / 2));
    const std::string junk(32, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  EXPECT_THROW(file.root().read_f64("ours"), h5::Error);
  // The damage stays local: the file still opens and its other datasets read as before.
  EXPECT_EQ(file.root().read_f64("blocks").data, v);
}
