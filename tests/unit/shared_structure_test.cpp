// One structure read from several threads at once: a ring search on a worker
// while this thread keeps reading the same record's bonds, positions and other
// derived values (as the 3D view does while a calculation runs). Built once
// with -fsanitize=thread, this is the check that the record's caches are safe.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <tbb/global_control.h>

#include "computation/rings.hpp"
#include "core/file.hpp"
#include "test_support.hpp"

namespace vitrel::computation {
namespace {

TEST(SharedStructure, RingSearchWhileAnotherThreadReadsTheStructure) {
  // TBB's own threads are not instrumented by ThreadSanitizer: with TBB kept on
  // the calling thread, every report concerns the two threads of this test.
  const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
  const core::Atoms reference = core::File::open(test::test_data("beta-cristobalite_ideal_3x3x3.xyz").string())->getatoms();
  ASSERT_TRUE(reference.bonds());
  // A copy whose colours, covalent radii and element-sorted positions are not
  // computed yet: the two threads race for them.
  const core::Atoms atoms(reference.positions, reference.radii(), reference.elements, reference.volume->clone());

  std::atomic<bool> done{false};
  std::vector<Ring> found;
  std::thread worker([&] {
    RINGs rings(atoms);
    rings.calculate(RingType::PRIMITIVE, {.cutoff_size = 20});
    for (auto& ring : rings.rings) {
      EXPECT_TRUE(ring.close());
      ring.roundness();
    }
    found = rings.rings;
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    const auto& bonds = atoms.bonds();
    ASSERT_TRUE(bonds);
    EXPECT_EQ(*bonds, *reference.bonds());
    EXPECT_EQ(atoms.shifts().size(), static_cast<std::size_t>(atoms.number));
    EXPECT_EQ(atoms.lengths().size(), static_cast<std::size_t>(atoms.number));
    EXPECT_TRUE(atoms.norm_positions()->isApprox(*reference.norm_positions()));
    EXPECT_EQ(atoms.colors().rows(), atoms.number);
    EXPECT_EQ(atoms.covalence_radii().size(), static_cast<std::size_t>(atoms.number));
    EXPECT_EQ(atoms.elementsorted_positions().rows(), atoms.number);
    EXPECT_NE(atoms.grid(), nullptr);
    EXPECT_GT(atoms.rho(), 0.0);
    ++reads;
  }
  worker.join();
  EXPECT_EQ(found.size(), 432u);  // every ring of the cristobalite block (see rings_test)
}

}  // namespace
}  // namespace vitrel::computation
