/*
 * Exercises an on-disk cache of discretization grids, one HDF5 dataset per cell and requested
 * resolution. The usual path is to take lock(), which opens the file for the life of the returned
 * object, call get_discretization, and leave the scope so that the file closes. Several tests then
 * open the same file directly, to list its keys or to plant an altered dataset, and look the grid
 * up again. The rest cover files that cannot be opened, are damaged or are held by another reader.
 */
#include "computation/cavity/discretization_cache.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "core/hdf5.hpp"
#include "test_support.hpp"
#include "util/logger.hpp"

using namespace vitrel;
using cavity::DiscretizationCache;
using vitrel::test::TempDir;

namespace {

core::CellPtr cell(const std::string& text) { return core::Volume::fromstring(text); }

// Dimensions are compared first because std::equal takes its length from a alone: with a smaller b
// it would read past the end of b's data.
bool same_grid(const cavity::Discretization& a, const cavity::Discretization& b) {
  return a.grid.dims() == b.grid.dims() && std::equal(a.grid.data(), a.grid.data() + a.grid.size(), b.grid.data());
}

// Opens its own read-only handle, which closes on return, and expects the "discretizations" group
// to exist already.
std::vector<std::string> cached_keys(const std::filesystem::path& path) {
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
  return file.root().open_group("discretizations").members();
}

// Captures what the "core.calculation" logger writes while alive.
class CapturedWarnings {
 public:
  CapturedWarnings() { util::get_logger("core.calculation").setstream("test", &stream_, util::WARNING); }
  // Uses the name given in the constructor. The body runs before stream_ is destroyed, so the
  // pointer is still valid during this call.
  ~CapturedWarnings() { util::get_logger("core.calculation").setstream("test", &stream_, std::nullopt); }
  std::string text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
};

}  // namespace

// Resolutions 65 and 64 give equal grids for this cell, yet each gets its own dataset, because the
// key holds the resolution that was asked for and not the resulting grid.
TEST(DiscretizationCache, StoresOneDatasetPerRequestedResolution) {
  TempDir dir;
  DiscretizationCache cache(dir / "discretization_cache.hdf5");
  std::shared_ptr<const cavity::Discretization> odd, even;
  {
    const auto lock = cache.lock();
    ASSERT_TRUE(cache.is_open());
    odd = cache.get_discretization(cell("CUB 10"), 65);
    even = cache.get_discretization(cell("CUB 10"), 64);
  }
  EXPECT_FALSE(cache.is_open());
  EXPECT_TRUE(same_grid(*odd, *even));
  auto keys = cached_keys(cache.path());
  // Sorted so that the expectation does not depend on the order in which the group lists its
  // members.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"CUBIC a=10.000000 d_max=64", "CUBIC a=10.000000 d_max=65"}));
}

TEST(DiscretizationCache, ReadsTheStoredGridBackForEqualCells) {
  TempDir dir;
  DiscretizationCache cache(dir / "discretization_cache.hdf5");
  std::shared_ptr<const cavity::Discretization> first, second;
  {
    const auto lock = cache.lock();
    first = cache.get_discretization(cell("TRI 10 0 0 3 9 0 2 1.5 8.5"), 40);
  }
  // Parameters that agree to six decimals share the key.
  const auto close = cell("TRI 10.0000001 0 0 3 9 0 2 1.5 8.5");
  EXPECT_EQ(DiscretizationCache::key(*close, 40), DiscretizationCache::key(*first->volume, 40));
  {
    const auto lock = cache.lock();
    second = cache.get_discretization(close, 40);
  }
  EXPECT_TRUE(same_grid(*first, *second));
  EXPECT_EQ(cached_keys(cache.path()).size(), 1u);

  // The grid comes from the file, not from a new construction: a stored grid
  // marked differently (but validly) is what the lookup returns.
  const std::string key = DiscretizationCache::key(*first->volume, 40);
  // The grid size means "no suitable class found yet"; the search loop stops as soon as this
  // becomes a real index, and the assertion after it rejects the sentinel.
  std::size_t changed = first->grid.size();
  {
    // This handle lives only in this block, so the edited file is closed before the cache opens it
    // again.
    auto file = core::h5::File::open(cache.path(), core::h5::File::Mode::ReadWrite);
    auto group = file.root().open_group("discretizations");
    std::vector<std::int32_t> values(first->grid.data(), first->grid.data() + first->grid.size());
    // A class of two points with its representative swapped: the other
    // point becomes the representative, the old one points to it by the
    // opposite vector (index 25 - k). Any change that breaks the grid's
    // invariants would make it damaged instead.
    std::vector<int> preimages(values.size(), 0);
    // Holds the last point seen to lead to each representative, so an entry is meaningful only
    // where preimages is exactly 1.
    std::vector<std::size_t> preimage(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Zero marks a representative; a negative value encodes the vector that leads from the point
      // to its representative.
      if (values[i] >= 0) continue;
      const auto target = first->grid.index(first->grid.point(i) + first->get_translation_vector(first->grid.point(i)));
      ++preimages[target];
      preimage[target] = i;
    }
    for (std::size_t r = 0; r < values.size() && changed == values.size(); ++r) {
      if (values[r] != 0 || preimages[r] != 1) continue;
      const std::size_t p = preimage[r];
      // A stored value v stands for vector index k = -v - 1. For v = -3, k is 2, the opposite
      // index is 23 and the new value is -24. This must come before the next line, which
      // overwrites values[p].
      values[r] = -(25 - (-values[p] - 1)) - 1;
      values[p] = 0;
      changed = p;
    }
    ASSERT_LT(changed, values.size());
    group.remove(key);
    const auto dims = first->grid.dims();
    group.write(key, std::span<const std::int32_t>(values),
                {static_cast<hsize_t>(dims[0]), static_cast<hsize_t>(dims[1]), static_cast<hsize_t>(dims[2])});
  }
  const auto lock = cache.lock();
  const auto third = cache.get_discretization(close, 40);
  EXPECT_FALSE(same_grid(*first, *third));
  // At this point the computed grid has a negative value and the edited one has 0, so a difference
  // can only come from the file.
  EXPECT_NE(third->grid[changed], first->grid[changed]);
}

// The parent directory does not exist, so the lock is taken without an open file. Lookups must
// still return a grid, and the directory must not be created as a side effect.
TEST(DiscretizationCache, IsBypassedWhenTheFileCannotBeOpened) {
  TempDir dir;
  DiscretizationCache cache(dir / "missing" / "discretization_cache.hdf5");
  const auto lock = cache.lock();
  EXPECT_FALSE(cache.is_open());
  const auto d = cache.get_discretization(cell("CUB 10"), 32);
  EXPECT_EQ(d->d, (cavity::GridDims{32, 32, 32}));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(DiscretizationCache, KeepsADamagedFileAsideAndStartsANewOne) {
  // Left alone, a damaged file (the stub of a write on a full disk) would keep
  // every later run from caching a grid.
  TempDir dir;
  const auto path = dir / "discretization_cache.hdf5";
  vitrel::test::write_file(path, "this is not an HDF5 file\n");
  // Attached before the cache is constructed, so a warning is caught whether it comes from
  // construction or from lock().
  CapturedWarnings warnings;
  DiscretizationCache cache(path);
  {
    const auto lock = cache.lock();
    EXPECT_TRUE(cache.is_open());
    EXPECT_EQ(cache.get_discretization(cell("CUB 10"), 32)->d, (cavity::GridDims{32, 32, 32}));
  }
  EXPECT_EQ(vitrel::test::read_file(dir / "discretization_cache.damaged-1.hdf5"), "this is not an HDF5 file\n");
  EXPECT_NE(warnings.text().find("is damaged"), std::string::npos) << warnings.text();
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
  EXPECT_TRUE(file.root().open_group("discretizations").has_dataset("CUBIC a=10.000000 d_max=32"));
}

TEST(DiscretizationCache, AStoredGridWhoseVectorsLeadNowhereIsComputedAgain) {
  // Values in range, but the corner's vector changed: it no longer leads to a
  // representative inside the grid, and the domain search would read outside.
  TempDir dir;
  DiscretizationCache cache(dir / "discretization_cache.hdf5");
  std::shared_ptr<const cavity::Discretization> first;
  {
    const auto lock = cache.lock();
    first = cache.get_discretization(cell("CUB 10"), 32);
  }
  const std::string key = DiscretizationCache::key(*first->volume, 32);
  {
    auto file = core::h5::File::open(cache.path(), core::h5::File::Mode::ReadWrite);
    auto group = file.root().open_group("discretizations");
    std::vector<std::int32_t> values(first->grid.data(), first->grid.data() + first->grid.size());
    // Picks whichever of -1 and -2 is not stored, so the value changes but still encodes a valid
    // vector index (0 or 1). A range check alone would accept it.
    values[0] = values[0] == -1 ? -2 : -1;
    group.remove(key);
    group.write(key, std::span<const std::int32_t>(values), {32, 32, 32});
  }
  CapturedWarnings warnings;
  std::shared_ptr<const cavity::Discretization> again;
  {
    const auto lock = cache.lock();
    again = cache.get_discretization(cell("CUB 10"), 32);
  }
  EXPECT_TRUE(same_grid(*first, *again));
  EXPECT_NE(warnings.text().find("is damaged; it is computed again"), std::string::npos) << warnings.text();
}

TEST(DiscretizationCache, AFileAnotherProcessHoldsOpenIsBypassedNotKeptAside) {
  // HDF5 in another process (h5py, a second batch) locks the file it reads.
  TempDir dir;
  const auto path = dir / "discretization_cache.hdf5";
  DiscretizationCache cache(path);
  {
    const auto lock = cache.lock();
    cache.get_discretization(cell("CUB 10"), 32);
  }
  const int reader = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  // flock locks belong to the open file description, so this separate open conflicts within one
  // process just as a lock from another process would. A shared lock is enough to keep out a
  // writer's exclusive one.
  ASSERT_EQ(::flock(reader, LOCK_SH), 0);
  {
    const auto lock = cache.lock();
    EXPECT_FALSE(cache.is_open());
  }
  ::close(reader);
  EXPECT_FALSE(std::filesystem::exists(dir / "discretization_cache.damaged-1.hdf5"));
  // Closing the descriptor released the shared lock, so the same cache object can now open the
  // file and the grid stored earlier is still there.
  const auto lock = cache.lock();
  EXPECT_TRUE(cache.is_open());
  EXPECT_EQ(cached_keys(path), std::vector<std::string>{"CUBIC a=10.000000 d_max=32"});
}

TEST(DiscretizationCache, ReplacesADatasetThatDoesNotFit) {
  TempDir dir;
  const auto path = dir / "discretization_cache.hdf5";
  // Written out by hand, so it must match the key the cache builds for this cell and resolution;
  // otherwise the lookup would miss the planted dataset and no warning would appear.
  const std::string key = "CUBIC a=10.000000 d_max=32";
  {
    auto file = core::h5::File::create(path);
    auto group = file.root().create_group("discretizations");
    const std::vector<std::int32_t> wrong(8, 0);
    group.write(key, std::span<const std::int32_t>(wrong), {2, 2, 2});
  }
  CapturedWarnings warnings;
  DiscretizationCache cache(path);
  std::shared_ptr<const cavity::Discretization> d;
  {
    const auto lock = cache.lock();
    d = cache.get_discretization(cell("CUB 10"), 32);
  }
  EXPECT_NE(warnings.text().find("does not fit"), std::string::npos) << warnings.text();
  auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
  EXPECT_EQ(file.root().open_group("discretizations").dims(key), (core::h5::Dims{32, 32, 32}));
  // Built without the cache, as an independent reference for the grid returned in place of the 2 x
  // 2 x 2 one.
  const cavity::Discretization fresh(cell("CUB 10"), 32);
  EXPECT_TRUE(same_grid(*d, fresh));
}
