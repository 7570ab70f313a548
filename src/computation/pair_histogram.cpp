#include "computation/pair_histogram.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

// GCC 12 warns about the deliberately undefined source operand inside the
// AVX-512 intrinsics (roundscale, cvtpd_ps): a known false positive there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <Eigen/Eigenvalues>
#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "core/minimum_image.hpp"

namespace vitrel::computation {

double distance_bin(double d2, double dr) { return std::nearbyint(std::sqrt(d2) / dr); }

namespace {

// Pairs are handled in chunks small enough for stack buffers.
constexpr int chunk = 256;
// Up to this many bins a float estimate of the bin is within one of the exact
// bin, which the thresholds then correct.
constexpr int max_estimated_bins = 1 << 19;

// The atom i of a pair row and the atoms j it is paired with (structure of arrays).
struct Row {
  double xi, yi, zi, oi;
  const double *x, *y, *z, *o;  // o: file index of each atom, as double
  int ntypes = 0;
  std::array<double, 9> g;      // metric, row-major
  float inv_dr;
  float nr;
  // For the code that yields whole histogram indices (AVX-512).
  const int* types = nullptr;      // type of each atom j
  const int* offsets = nullptr;    // column start per type of j, for atom i's type
  const double* threshold = nullptr;
  int copy_size = 0;
};

// Squared distances of atom i to atoms j of one chunk, each pair oriented as
// (later atom) - (earlier atom) in file order, plus an estimated bin per pair.
template <bool Fold, bool Truncated, bool Diagonal>
inline __attribute__((always_inline)) void chunk_distances(const Row& row, int n, double* __restrict d2,
                                                           int* __restrict k) {
  const double g00 = row.g[0], g01 = row.g[1], g02 = row.g[2];
  const double g10 = row.g[3], g11 = row.g[4], g12 = row.g[5];
  const double g20 = row.g[6], g21 = row.g[7], g22 = row.g[8];
  for (int j = 0; j < n; ++j) {
    const double sign = row.o[j] < row.oi ? 1.0 : -1.0;  // exact: only flips the sign bit
    double sx = (row.xi - row.x[j]) * sign;
    double sy = (row.yi - row.y[j]) * sign;
    double sz = (row.zi - row.z[j]) * sign;
    if constexpr (Fold) {
      sx = core::fold_normalised(sx);
      sy = core::fold_normalised(sy);
      sz = core::fold_normalised(sz);
    }
    if constexpr (Truncated) {
      const bool move = std::fabs(sx) + std::fabs(sy) + std::fabs(sz) > 1.5;
      sx = move ? sx - (sx >= 0.0 ? 1.0 : -1.0) : sx;
      sy = move ? sy - (sy >= 0.0 ? 1.0 : -1.0) : sy;
      sz = move ? sz - (sz >= 0.0 ? 1.0 : -1.0) : sz;
    }
    double v;
    if constexpr (Diagonal) {
      // Equal to the full form below when the off-diagonal terms are zero.
      v = sx * (g00 * sx) + sy * (g11 * sy) + sz * (g22 * sz);
    } else {
      v = sx * (g00 * sx + g01 * sy + g02 * sz) + sy * (g10 * sx + g11 * sy + g12 * sz) +
          sz * (g20 * sx + g21 * sy + g22 * sz);
    }
    d2[j] = v;
    const float estimate = std::sqrt(static_cast<float>(v)) * row.inv_dr + 0.5f;
    k[j] = static_cast<int>(estimate < row.nr ? estimate : row.nr);  // NaN -> nr
  }
}

using ChunkFunction = void (*)(const Row&, int, double*, int*);

template <bool Fold, bool Truncated, bool Diagonal>
void chunk_scalar(const Row& row, int n, double* d2, int* k) {
  chunk_distances<Fold, Truncated, Diagonal>(row, n, d2, k);
}

#define VITREL_AVX2 __attribute__((target("avx2"), always_inline)) inline

// core::fold_normalised, four at a time.
VITREL_AVX2 __m256d fold4(__m256d x) {
  const __m256d h = _mm256_mul_pd(_mm256_add_pd(x, _mm256_set1_pd(3.0)), _mm256_set1_pd(0.5));
  const __m256d t = _mm256_round_pd(h, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  return _mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_sub_pd(h, t)), _mm256_set1_pd(1.0));
}

// x - sign(x) (sign(0) = +1) where move is set.
VITREL_AVX2 __m256d shift4(__m256d x, __m256d move) {
  const __m256d step =
      _mm256_blendv_pd(_mm256_set1_pd(-1.0), _mm256_set1_pd(1.0), _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_GE_OQ));
  return _mm256_blendv_pd(x, _mm256_sub_pd(x, step), move);
}

// ((g0 sx + g1 sy) + g2 sz)
VITREL_AVX2 __m256d line4(const __m256d* g, __m256d sx, __m256d sy, __m256d sz) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(g[0], sx), _mm256_mul_pd(g[1], sy)), _mm256_mul_pd(g[2], sz));
}

// The same steps four pairs at a time; every operation is the IEEE operation
// of the scalar code (no fused multiply-add), so the results are identical.
template <bool Fold, bool Truncated, bool Diagonal>
__attribute__((target("avx2"))) void chunk_avx2(const Row& row, int n, double* d2, int* k) {
  const __m256d xi = _mm256_set1_pd(row.xi), yi = _mm256_set1_pd(row.yi), zi = _mm256_set1_pd(row.zi);
  const __m256d oi = _mm256_set1_pd(row.oi);
  const __m256d one = _mm256_set1_pd(1.0), minus_one = _mm256_set1_pd(-1.0);
  const __m256d limit = _mm256_set1_pd(1.5);
  const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  __m256d g[9];
  for (int c = 0; c < 9; ++c) g[c] = _mm256_set1_pd(row.g[c]);
  const __m128 inv_dr = _mm_set1_ps(row.inv_dr), nr = _mm_set1_ps(row.nr), half_f = _mm_set1_ps(0.5f);
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d sign = _mm256_blendv_pd(minus_one, one, _mm256_cmp_pd(_mm256_loadu_pd(row.o + j), oi, _CMP_LT_OQ));
    __m256d sx = _mm256_mul_pd(_mm256_sub_pd(xi, _mm256_loadu_pd(row.x + j)), sign);
    __m256d sy = _mm256_mul_pd(_mm256_sub_pd(yi, _mm256_loadu_pd(row.y + j)), sign);
    __m256d sz = _mm256_mul_pd(_mm256_sub_pd(zi, _mm256_loadu_pd(row.z + j)), sign);
    if constexpr (Fold) {
      sx = fold4(sx);
      sy = fold4(sy);
      sz = fold4(sz);
    }
    if constexpr (Truncated) {
      const __m256d l1 = _mm256_add_pd(_mm256_add_pd(_mm256_and_pd(sx, abs_mask), _mm256_and_pd(sy, abs_mask)),
                                       _mm256_and_pd(sz, abs_mask));
      const __m256d move = _mm256_cmp_pd(l1, limit, _CMP_GT_OQ);
      sx = shift4(sx, move);
      sy = shift4(sy, move);
      sz = shift4(sz, move);
    }
    __m256d v;
    if constexpr (Diagonal) {
      v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(sx, _mm256_mul_pd(g[0], sx)), _mm256_mul_pd(sy, _mm256_mul_pd(g[4], sy))),
                        _mm256_mul_pd(sz, _mm256_mul_pd(g[8], sz)));
    } else {
      v = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(sx, line4(g, sx, sy, sz)), _mm256_mul_pd(sy, line4(g + 3, sx, sy, sz))),
                        _mm256_mul_pd(sz, line4(g + 6, sx, sy, sz)));
    }
    _mm256_storeu_pd(d2 + j, v);
    const __m128 estimate =
        _mm_min_ps(_mm_add_ps(_mm_mul_ps(_mm_sqrt_ps(_mm256_cvtpd_ps(v)), inv_dr), half_f), nr);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k + j), _mm_cvttps_epi32(estimate));
  }
  if (j < n) {
    Row rest = row;
    rest.x += j;
    rest.y += j;
    rest.z += j;
    rest.o += j;
    chunk_distances<Fold, Truncated, Diagonal>(rest, n - j, d2 + j, k + j);
  }
}

template <bool Fold, bool Truncated, bool Diagonal>
ChunkFunction chunk_function(bool avx2) {
  return avx2 ? chunk_avx2<Fold, Truncated, Diagonal> : chunk_scalar<Fold, Truncated, Diagonal>;
}

#define VITREL_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl"), always_inline)) inline

VITREL_AVX512 __m512d fold8(__m512d x) {
  const __m512d h = _mm512_mul_pd(_mm512_add_pd(x, _mm512_set1_pd(3.0)), _mm512_set1_pd(0.5));
  const __m512d t = _mm512_roundscale_pd(h, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  return _mm512_sub_pd(_mm512_mul_pd(_mm512_set1_pd(2.0), _mm512_sub_pd(h, t)), _mm512_set1_pd(1.0));
}

VITREL_AVX512 __m512d shift8(__m512d x, __mmask8 move) {
  const __mmask8 positive = _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_GE_OQ);
  const __m512d step = _mm512_mask_blend_pd(positive, _mm512_set1_pd(-1.0), _mm512_set1_pd(1.0));
  return _mm512_mask_sub_pd(x, move, x, step);
}

VITREL_AVX512 __m512d line8(const __m512d* g, __m512d sx, __m512d sy, __m512d sz) {
  return _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(g[0], sx), _mm512_mul_pd(g[1], sy)), _mm512_mul_pd(g[2], sz));
}

// The bin of one pair from its squared length and float estimate k0 (within
// one of the bin), through the exact thresholds; nr for a dropped pair.
inline int exact_bin(double v, int k0, const double* t, int nr) {
  const int bin = k0 + (v >= t[k0 + 1]) - (v < t[k0]);
  // A rounding-negative s^T G s has no distance: dropped, as sqrt gives NaN.
  return v >= 0.0 ? bin : nr;
}

// Histogram index of every pair of a chunk, 8 pairs at a time: the distance
// steps are those of the scalar code (no fused multiply-add; the file is built
// with contraction off). The float estimate of the bin is taken as it is where
// its error bound keeps it clear of a bin edge and of nr; the few pairs near an
// edge go through the exact thresholds as in the other codes.
template <bool Fold, bool Truncated, bool Diagonal>
__attribute__((target("avx512f,avx512dq,avx512vl"))) void chunk_indices_avx512(const Row& row, int n,
                                                                                 int* __restrict idx) {
  const __m512d xi = _mm512_set1_pd(row.xi), yi = _mm512_set1_pd(row.yi), zi = _mm512_set1_pd(row.zi);
  const __m512d oi = _mm512_set1_pd(row.oi);
  const __m512d one = _mm512_set1_pd(1.0), minus_one = _mm512_set1_pd(-1.0);
  const __m512d limit = _mm512_set1_pd(1.5);
  __m512d g[9];
  for (int c = 0; c < 9; ++c) g[c] = _mm512_set1_pd(row.g[c]);
  const __m256 inv_dr = _mm256_set1_ps(row.inv_dr), nr_f = _mm256_set1_ps(row.nr), half = _mm256_set1_ps(0.5f);
  // |estimate - (d / dr + 1/2)| <= 3e-7 estimate (float rounding of d2, sqrt,
  // 1/dr, product and sum); three times that keeps a clear margin.
  const __m256 relative = _mm256_set1_ps(1e-6f), absolute = _mm256_set1_ps(1e-6f), unit = _mm256_set1_ps(1.0f);
  const int inr = static_cast<int>(row.nr);
  const __m256i nr_i = _mm256_set1_epi32(inr);
  // Lane l of a step starting at a multiple of 8 counts into copy l mod 4.
  const __m256i copy = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3), _mm256_set1_epi32(row.copy_size));
  alignas(32) int offset_table[8] = {};
  const bool few_types = row.ntypes <= 8;
  if (few_types)
    for (int t = 0; t < row.ntypes; ++t) offset_table[t] = row.offsets[t];
  const __m256i offsets8 = _mm256_load_si256(reinterpret_cast<const __m256i*>(offset_table));
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    const __mmask8 later = _mm512_cmp_pd_mask(_mm512_loadu_pd(row.o + j), oi, _CMP_LT_OQ);
    const __m512d sign = _mm512_mask_blend_pd(later, minus_one, one);
    __m512d sx = _mm512_mul_pd(_mm512_sub_pd(xi, _mm512_loadu_pd(row.x + j)), sign);
    __m512d sy = _mm512_mul_pd(_mm512_sub_pd(yi, _mm512_loadu_pd(row.y + j)), sign);
    __m512d sz = _mm512_mul_pd(_mm512_sub_pd(zi, _mm512_loadu_pd(row.z + j)), sign);
    if constexpr (Fold) {
      sx = fold8(sx);
      sy = fold8(sy);
      sz = fold8(sz);
    }
    if constexpr (Truncated) {
      const __m512d l1 = _mm512_add_pd(_mm512_add_pd(_mm512_abs_pd(sx), _mm512_abs_pd(sy)), _mm512_abs_pd(sz));
      const __mmask8 move = _mm512_cmp_pd_mask(l1, limit, _CMP_GT_OQ);
      sx = shift8(sx, move);
      sy = shift8(sy, move);
      sz = shift8(sz, move);
    }
    __m512d v;
    if constexpr (Diagonal) {
      v = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(sx, _mm512_mul_pd(g[0], sx)), _mm512_mul_pd(sy, _mm512_mul_pd(g[4], sy))),
                        _mm512_mul_pd(sz, _mm512_mul_pd(g[8], sz)));
    } else {
      v = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(sx, line8(g, sx, sy, sz)), _mm512_mul_pd(sy, line8(g + 3, sx, sy, sz))),
                        _mm512_mul_pd(sz, line8(g + 6, sx, sy, sz)));
    }
    const __m256 e = _mm256_add_ps(_mm256_mul_ps(_mm256_sqrt_ps(_mm512_cvtpd_ps(v)), inv_dr), half);  // NaN for v < 0
    const __m256 clamped = _mm256_min_ps(e, nr_f);  // NaN -> nr
    const __m256i k0 = _mm256_cvttps_epi32(clamped);
    const __m256 fraction = _mm256_sub_ps(clamped, _mm256_cvtepi32_ps(k0));
    const __m256 margin = _mm256_add_ps(_mm256_mul_ps(clamped, relative), absolute);
    const __mmask8 clear = _mm256_cmp_ps_mask(fraction, margin, _CMP_GE_OQ) &
                           _mm256_cmp_ps_mask(fraction, _mm256_sub_ps(unit, margin), _CMP_LE_OQ);
    // Beyond nr by more than the margin: dropped for certain.
    const __mmask8 beyond = _mm256_cmp_ps_mask(e, _mm256_add_ps(nr_f, margin), _CMP_GT_OQ);
    const __mmask8 inside = _mm256_cmp_epi32_mask(k0, nr_i, _MM_CMPINT_LT);
    const __mmask8 sure = (clear & inside) | beyond;
    const __m256i bin = _mm256_mask_blend_epi32(beyond, k0, nr_i);
    const __m256i types = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.types + j));
    const __m256i column = few_types ? _mm256_permutexvar_epi32(types, offsets8)
                                     : _mm256_i32gather_epi32(row.offsets, types, 4);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx + j), _mm256_add_epi32(_mm256_add_epi32(copy, column), bin));
    if (sure != 0xff) {
      alignas(64) double d2[8];
      alignas(32) int k[8];
      _mm512_store_pd(d2, v);
      _mm256_store_si256(reinterpret_cast<__m256i*>(k), k0);
      for (int l = 0; l < 8; ++l)
        if (!((sure >> l) & 1))
          idx[j + l] = ((j + l) & 3) * row.copy_size + row.offsets[row.types[j + l]] +
                       exact_bin(d2[l], k[l], row.threshold, inr);
    }
  }
  if (j < n) {
    Row rest = row;
    rest.x += j;
    rest.y += j;
    rest.z += j;
    rest.o += j;
    alignas(64) double d2[8];
    alignas(32) int k[8];
    chunk_distances<Fold, Truncated, Diagonal>(rest, n - j, d2, k);
    for (int l = 0; l < n - j; ++l)
      idx[j + l] = ((j + l) & 3) * row.copy_size + row.offsets[row.types[j + l]] +
                   exact_bin(d2[l], k[l], row.threshold, inr);
  }
}

using IndexFunction = void (*)(const Row&, int, int*);

template <bool Fold, bool Truncated, bool Diagonal>
IndexFunction index_function() {
  return chunk_indices_avx512<Fold, Truncated, Diagonal>;
}

// Everything the pair loops share; read-only during the count.
struct Kernel {
  int nr = 0;
  double dr = 0;
  int ntypes = 0;
  int stride = 0;                 // rows per column in the working histograms: nr + 2
  // Neighbouring atoms often land in the same bin; counting into several
  // copies by turns keeps the increments from waiting on each other.
  static constexpr int copies = 4;
  std::size_t copy_size = 0;      // npair * stride
  std::vector<double> threshold;  // [k]: smallest d2 whose bin is >= k; [0] -inf, [nr+1] +inf
  bool estimate = true;           // false: exact bins for every pair (very many bins)
  std::vector<int> row_offsets;   // [ti * ntypes + tj]: column start of the pair (ti, tj)
  ChunkFunction distances = nullptr;
  IndexFunction indices = nullptr;  // set: whole indices per pair (AVX-512), used instead of `distances`
  std::array<double, 9> g{};

  // Sorted or file-order atom arrays.
  std::vector<double> x, y, z, o;
  std::vector<int> type;

  // Counts pairs of atom i with atoms [j0, j1) into hist.
  void count(int i, int j0, int j1, std::int64_t* hist) const {
    const int* offsets = &row_offsets[type[i] * ntypes];
    Row row{};
    row.xi = x[i];
    row.yi = y[i];
    row.zi = z[i];
    row.oi = o[i];
    row.x = x.data();
    row.y = y.data();
    row.z = z.data();
    row.o = o.data();
    row.ntypes = ntypes;
    row.g = g;
    row.inv_dr = static_cast<float>(1.0 / dr);
    row.nr = static_cast<float>(nr);
    row.types = type.data();
    row.offsets = offsets;
    row.threshold = threshold.data();
    row.copy_size = static_cast<int>(copy_size);
    alignas(64) double d2[chunk];
    alignas(64) int k[chunk];
    for (int start = j0; start < j1; start += chunk) {
      const int n = std::min(chunk, j1 - start);
      Row part = row;
      part.x += start;
      part.y += start;
      part.z += start;
      part.o += start;
      part.types += start;
      if (indices) {
        indices(part, n, k);
        for (int j = 0; j < n; ++j) ++hist[k[j]];
        continue;
      }
      distances(part, n, d2, k);
      const int* types = &type[start];
      if (estimate) {
        const double* t = threshold.data();
        for (int j = 0; j < n; ++j) {
          const double v = d2[j];
          const int k0 = k[j];
          const int bin = k0 + (v >= t[k0 + 1]) - (v < t[k0]);
          // A rounding-negative s^T G s has no distance: dropped, as sqrt gives NaN.
          ++hist[(j & (copies - 1)) * copy_size + offsets[types[j]] + (v >= 0.0 ? bin : nr)];
        }
      } else {
        for (int j = 0; j < n; ++j) {
          const double bin = distance_bin(d2[j], dr);
          ++hist[(j & (copies - 1)) * copy_size + offsets[types[j]] + (bin < nr ? static_cast<int>(bin) : nr)];
        }
      }
    }
  }
};

std::vector<double> bin_thresholds(int nr, double dr) {
  std::vector<double> t(static_cast<std::size_t>(nr) + 2);
  t[0] = -std::numeric_limits<double>::infinity();
  t[nr + 1] = std::numeric_limits<double>::infinity();
  // The bin is a non-decreasing function of d2 (sqrt, division and rounding
  // are monotone), so each threshold is found by bisection over the bit
  // patterns of the non-negative doubles.
  const auto inf_bits = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
  std::uint64_t lo = 0;
  for (int k = 1; k <= nr; ++k) {
    std::uint64_t hi = inf_bits;
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      if (distance_bin(std::bit_cast<double>(mid), dr) >= k) hi = mid;
      else lo = mid;
    }
    t[k] = std::bit_cast<double>(hi);
  }
  return t;
}

using Histograms = tbb::enumerable_thread_specific<std::vector<std::int64_t>>;

// Progress in atoms, from any worker: asked whether to stop before each atom
// (a relaxed load), reporting each finished range.
class AtomProgress {
 public:
  AtomProgress(util::Progress& progress, int atoms) : progress_(progress), atoms_(std::max(atoms, 1)) {}
  void check() const { progress_.check_stop(); }
  // `work` 0 ... 1 per atom: later atoms of the all-pairs loop have more partners.
  void done(double work) {
    const double now = done_.fetch_add(work, std::memory_order_relaxed) + work;
    progress_.report(std::min(1.0, now / atoms_));
  }

 private:
  util::Progress& progress_;
  double atoms_;
  std::atomic<double> done_{0.0};
};

// First atom of share k of n atoms in the all-pairs loop: atom i has i
// partners before it, so the blocks end at n sqrt(k / parts) for equal work.
int all_pairs_share_start(int n, int k, int parts) {
  if (k >= parts) return n;
  const double at = n * std::sqrt(static_cast<double>(k) / parts);
  return std::clamp(static_cast<int>(std::llround(at)), 0, n);
}

// Every pair j < i in file order, for the atoms i of the share.
void count_all_pairs(const Kernel& kernel, const AtomShare& share, Histograms& histograms, AtomProgress& progress) {
  const int n = static_cast<int>(kernel.x.size());
  const double pairs = 0.5 * n * (n - 1.0);
  const int first = std::max(1, all_pairs_share_start(n, share.part, share.parts));
  const int last = std::max(first, all_pairs_share_start(n, share.part + 1, share.parts));
  tbb::parallel_for(tbb::blocked_range<int>(first, last, 16), [&](const tbb::blocked_range<int>& range) {
    std::int64_t* hist = histograms.local().data();
    double work = 0;
    for (int i = range.begin(); i < range.end(); ++i) {
      progress.check();
      kernel.count(i, 0, i, hist);
      work += i;
    }
    progress.done(pairs > 0 ? work / pairs * n : 0.0);
  });
}

// Column of the atom at sorted position i.
int cell_of_sorted(const std::vector<int>& start, int i, int mz, int ncolumns) {
  // start is non-decreasing; the cell is the last one whose start is <= i.
  const auto it = std::upper_bound(start.begin(), start.end(), i);
  const int cell = static_cast<int>(it - start.begin()) - 1;
  return std::min(cell / mz, ncolumns - 1);
}

// Column list in normalised coordinates (x, y columns, each sorted along z).
// For each atom the columns and z ranges that may hold partners closer than
// the cutoff are found from the atom's own position, so only the partners'
// side carries the slack of the cell width. The bounds are true lower bounds
// (with a margin far above rounding): no pair that could reach a kept bin is
// skipped.
void count_with_cells(Kernel& kernel, const core::Positions& u, const std::vector<int>& types, double cutoff,
                      const std::array<double, 3>& weight, const AtomShare& share, Histograms& histograms,
                      AtomProgress& progress) {
  const int natoms = static_cast<int>(u.rows());
  // Columns about 3 atoms wide per axis, z cells finer (they only cut ranges).
  std::array<int, 3> m{};
  {
    std::array<double, 3> length{};
    for (int a = 0; a < 3; ++a) length[a] = 2.0 * std::sqrt(std::max(kernel.g[4 * a], 0.0));
    const double volume = length[0] * length[1] * length[2];
    const double edge = std::cbrt(volume * 12.0 / std::max(natoms, 1));
    for (int a = 0; a < 3; ++a) {
      const double cells = length[a] / std::max(edge, 1e-300) * (a == 2 ? 4.0 : 0.6);
      m[a] = static_cast<int>(std::clamp(cells, 1.0, a == 2 ? 256.0 : 96.0));
    }
  }
  const int ncolumns = m[0] * m[1];
  const int ncells = ncolumns * m[2];
  const std::array<double, 3> width{2.0 / m[0], 2.0 / m[1], 2.0 / m[2]};

  // Positions wrapped into the cell only place atoms in cells; the distances
  // below fold the raw differences.
  std::vector<int> cell_of(natoms);
  std::vector<int> start(static_cast<std::size_t>(ncells) + 1, 0);
  for (int i = 0; i < natoms; ++i) {
    std::array<int, 3> c{};
    for (int a = 0; a < 3; ++a)
      c[a] = std::clamp(static_cast<int>(std::floor((core::wrap_normalised(u(i, a)) + 1.0) / width[a])), 0, m[a] - 1);
    cell_of[i] = (c[0] * m[1] + c[1]) * m[2] + c[2];
    ++start[cell_of[i] + 1];
  }
  for (int c = 0; c < ncells; ++c) start[c + 1] += start[c];
  std::vector<std::array<double, 3>> wrapped(natoms);
  {
    std::vector<int> fill(start.begin(), start.end() - 1);
    kernel.x.resize(natoms);
    kernel.y.resize(natoms);
    kernel.z.resize(natoms);
    kernel.o.resize(natoms);
    kernel.type.resize(natoms);
    for (int i = 0; i < natoms; ++i) {
      const int s = fill[cell_of[i]]++;
      kernel.x[s] = u(i, 0);
      kernel.y[s] = u(i, 1);
      kernel.z[s] = u(i, 2);
      kernel.o[s] = i;
      kernel.type[s] = types[i];
      wrapped[s] = {core::wrap_normalised(u(i, 0)), core::wrap_normalised(u(i, 1)), core::wrap_normalised(u(i, 2))};
    }
  }

  const double reach = cutoff * (1.0 + 1e-9) + 1e-12;
  const double r2 = reach * reach;
  constexpr double margin = 1e-9;  // normalised units

  struct Segment {
    int begin, end;
  };
  struct Scratch {
    std::vector<Segment> segments;
    std::vector<int> cx, cy;
    std::vector<double> bx, by;
  };
  tbb::enumerable_thread_specific<Scratch> scratch;
  // Cells along axis a (0: x, 1: y) that may hold partners of an atom at x, with
  // the lower bound of weight_a * s_a^2 for each: all cells, or the run of
  // cells within the reach around x (a short cutoff touches few columns).
  auto axis_cells = [&](int a, double x, std::vector<int>& cells, std::vector<double>& bounds) {
    cells.clear();
    bounds.clear();
    const double h = std::sqrt(r2 / weight[a]) + 2.0 * margin;
    const int lo = static_cast<int>(std::floor((x - h + 1.0) / width[a]));
    const int hi = static_cast<int>(std::floor((x + h + 1.0) / width[a]));
    const bool all = hi - lo + 1 >= m[a];
    for (int step = all ? 0 : lo; step <= (all ? m[a] - 1 : hi); ++step) {
      const int c = ((step % m[a]) + m[a]) % m[a];
      const double delta = core::wrap_normalised(x - (-1.0 + (c + 0.5) * width[a]));
      const double l = std::max(0.0, std::fabs(delta) - 0.5 * width[a] - margin);
      cells.push_back(c);
      bounds.push_back(weight[a] * l * l);
    }
  };
  // Later atoms have more partners before them (all of a long reach's), so a
  // share takes blocks dealt in turn rather than one stretch.
  constexpr int block = 64;
  const int blocks_of_share = dealt_blocks(natoms, block, share);
  tbb::parallel_for(tbb::blocked_range<int>(0, blocks_of_share), [&](const tbb::blocked_range<int>& blocks) {
    std::int64_t* hist = histograms.local().data();
    Scratch& work = scratch.local();
    int atoms_done = 0;
    for (int b = blocks.begin(); b < blocks.end(); ++b) {
      const auto [first, last] = dealt_block(natoms, block, share, b);
      atoms_done += last - first;
      for (int i = first; i < last; ++i) {
        progress.check();
        const int acol = cell_of_sorted(start, i, m[2], ncolumns);
        const auto& w = wrapped[i];
        axis_cells(0, w[0], work.cx, work.bx);
        axis_cells(1, w[1], work.cy, work.by);
        work.segments.clear();
        // Columns up to the atom's own; in its own column only the atoms before
        // it: each unordered pair is visited once, from its later atom.
        for (std::size_t ix = 0; ix < work.cx.size(); ++ix)
          for (std::size_t iy = 0; iy < work.cy.size(); ++iy) {
            const int bcol = work.cx[ix] * m[1] + work.cy[iy];
            if (bcol > acol) continue;
            const double rest = r2 - work.bx[ix] - work.by[iy];
            if (rest < 0) continue;
            const int base = bcol * m[2];
            const int limit = bcol == acol ? i : start[base + m[2]];
            auto add = [&](int z0, int z1) {  // cells z0 ... z1 of the column
              const int begin = start[base + z0], end = std::min(start[base + z1 + 1], limit);
              if (begin < end) work.segments.push_back({begin, end});
            };
            const double hz = std::sqrt(rest / weight[2]) + margin;
            const int lo = static_cast<int>(std::floor((w[2] - hz + 1.0) / width[2]));
            const int hi = static_cast<int>(std::floor((w[2] + hz + 1.0) / width[2]));
            if (hi - lo + 1 >= m[2]) {
              add(0, m[2] - 1);
            } else if (lo < 0) {
              add(0, hi);
              add(lo + m[2], m[2] - 1);
            } else if (hi >= m[2]) {
              add(lo, m[2] - 1);
              add(0, hi - m[2]);
            } else {
              add(lo, hi);
            }
          }
        for (const Segment& seg : work.segments) kernel.count(i, seg.begin, seg.end, hist);
      }
    }
    progress.done(atoms_done);
  });
}

}  // namespace

bool avx2_available() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

bool avx512_available() {
  static const bool avx512 =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  return avx512;
}

CountTable pair_histogram(const HistogramInput& input, util::Progress& progress) {
  if (!input.positions) throw core::ValueError("pair_histogram: no positions");
  const core::Positions& u = *input.positions;
  const int natoms = static_cast<int>(u.rows());
  if (static_cast<int>(input.types.size()) != natoms)
    throw core::ValueError("pair_histogram: one type per atom is needed");
  if (!(input.dr > 0) || !std::isfinite(input.dr)) throw core::ValueError("dr must be a positive number");
  if (input.nr < 1) throw core::ValueError("pair_histogram: nr must be at least 1");
  if (input.ntypes < 1 && natoms > 0) throw core::ValueError("pair_histogram: no element types");
  if (!u.allFinite()) throw core::ValueError("Atom positions must be finite numbers");
  for (int t : input.types)
    if (t < 0 || t >= input.ntypes) throw core::ValueError("pair_histogram: type index out of range");
  if (!input.share.valid())
    throw core::ValueError("pair_histogram: share outside 0 ... parts-1");
  if (input.code == DistanceCode::avx2 && !avx2_available())
    throw core::ValueError("pair_histogram: this processor has no AVX2");
  if (input.code == DistanceCode::avx512 && !avx512_available())
    throw core::ValueError("pair_histogram: this processor has no AVX-512");
  const bool automatic = input.code == DistanceCode::automatic;
  const bool avx2 = input.code == DistanceCode::avx2 || (automatic && avx2_available());

  Kernel kernel;
  kernel.nr = input.nr;
  kernel.dr = input.dr;
  kernel.ntypes = std::max(input.ntypes, 1);
  kernel.stride = input.nr + 2;
  kernel.estimate = input.nr <= max_estimated_bins;
  if (kernel.estimate) kernel.threshold = bin_thresholds(input.nr, input.dr);
  const int npair = kernel.ntypes * (kernel.ntypes + 1) / 2;
  kernel.row_offsets.resize(static_cast<std::size_t>(kernel.ntypes) * kernel.ntypes);
  for (int a = 0; a < kernel.ntypes; ++a)
    for (int b = 0; b < kernel.ntypes; ++b)
      kernel.row_offsets[a * kernel.ntypes + b] = core::pair_index(a, b, kernel.ntypes) * kernel.stride;

  const core::Mat3& G = input.periodic ? input.metric : core::Mat3::Identity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) kernel.g[r * 3 + c] = G(r, c);
  const bool diagonal = G(0, 1) == 0 && G(0, 2) == 0 && G(1, 0) == 0 && G(1, 2) == 0 && G(2, 0) == 0 && G(2, 1) == 0;
  if (!input.periodic) kernel.distances = chunk_function<false, false, true>(avx2);
  else if (input.truncated)
    kernel.distances = diagonal ? chunk_function<true, true, true>(avx2) : chunk_function<true, true, false>(avx2);
  else kernel.distances = diagonal ? chunk_function<true, false, true>(avx2) : chunk_function<true, false, false>(avx2);

  kernel.copy_size = static_cast<std::size_t>(npair) * kernel.stride;
  // Whole indices need the estimate's thresholds and int indices.
  const bool avx512 = (input.code == DistanceCode::avx512 || (automatic && avx512_available())) && kernel.estimate &&
                      kernel.copy_size * Kernel::copies < static_cast<std::size_t>(std::numeric_limits<int>::max());
  if (avx512) {
    if (!input.periodic) kernel.indices = index_function<false, false, true>();
    else if (input.truncated)
      kernel.indices = diagonal ? index_function<true, true, true>() : index_function<true, true, false>();
    else kernel.indices = diagonal ? index_function<true, false, true>() : index_function<true, false, false>();
  }
  const std::size_t working_size = kernel.copy_size * Kernel::copies;
  Histograms histograms([working_size] { return std::vector<std::int64_t>(working_size, 0); });

  // The cell list pays off for periodic cells without the truncated image;
  // anything else visits every pair.
  std::array<double, 3> weight{G(0, 0), G(1, 1), G(2, 2)};
  bool use_cells = input.periodic && !input.truncated && natoms > 64;
  if (use_cells && !diagonal) {
    const double lowest = Eigen::SelfAdjointEigenSolver<core::Mat3>(G, Eigen::EigenvaluesOnly).eigenvalues()(0);
    weight.fill(lowest * (1.0 - 1e-9));
    use_cells = lowest > 0;
  }
  // A share does about its part of the work.
  AtomProgress atoms_done(progress, natoms / input.share.parts);
  if (use_cells) {
    count_with_cells(kernel, u, std::vector<int>(input.types.begin(), input.types.end()),
                     (input.nr - 0.5) * input.dr, weight, input.share, histograms, atoms_done);
  } else {
    kernel.x.resize(natoms);
    kernel.y.resize(natoms);
    kernel.z.resize(natoms);
    kernel.o.resize(natoms);
    kernel.type.assign(input.types.begin(), input.types.end());
    for (int i = 0; i < natoms; ++i) {
      kernel.x[i] = u(i, 0);
      kernel.y[i] = u(i, 1);
      kernel.z[i] = u(i, 2);
      kernel.o[i] = i;
    }
    count_all_pairs(kernel, input.share, histograms, atoms_done);
  }

  CountTable table;
  table.rows = input.nr;
  table.columns = npair;
  table.values.assign(table.rows * table.columns, 0);
  for (const auto& hist : histograms)
    for (int copy = 0; copy < Kernel::copies; ++copy)
      for (int p = 0; p < npair; ++p)
        for (int k = 0; k < input.nr; ++k)
          table.values[k * npair + p] += hist[copy * kernel.copy_size + p * kernel.stride + k];
  return table;
}

}  // namespace vitrel::computation
