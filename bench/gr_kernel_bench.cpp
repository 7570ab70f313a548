// VITREL's all-pairs g(r) histogram against a tuned yardstick kernel written
// here: minimum image by rounding fractional differences (orthorhombic and
// triclinic cells), per-pair-type counts, AVX-512 (8 pairs per step, scalar
// code elsewhere), one histogram per thread reduced once, rows handed out
// dynamically to a fixed number of threads. Both run on the same random atoms
// to half the shortest cell width, one after the other in one run; the table
// gives both wall times and their ratio, and the share of pairs on which the
// two disagree about the bin (the yardstick multiplies by 1/dr and truncates
// x + 0.5, VITREL rounds d / dr half to even: a few pairs on bin edges differ).
//
//   taskset -c 2,3 build/bin/gr_kernel_bench [--threads 2] [--atoms 100000] [--large] [--rmax R]
//
// --large adds 1 033 500 atoms (once each; minutes). --rmax also times VITREL
// with pairs only up to R (cell lists) on every size.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

#include <fmt/format.h>
#include <tbb/global_control.h>

#include "computation/pair_distribution.hpp"
#include "core/neighbour_grid.hpp"
#include "core/atoms.hpp"

using namespace vitrel;

namespace {

// h: cell matrix (columns: edge vectors a, b, c), fractional f in [0, 1).
struct Yardstick {
  std::vector<double> fx, fy, fz;
  std::vector<int> type;
  int ntypes = 2;
  double h[3][3]{};
  bool orthorhombic = true;
  double dr = 0.05;
  int nr = 0;
};

struct PairColumns {
  int column[8][8]{};  // column of the type pair (a, b), a, b < 8
};

PairColumns pair_columns(int ntypes) {
  PairColumns p;
  for (int a = 0; a < ntypes; ++a)
    for (int b = 0; b < ntypes; ++b) {
      const int lo = std::min(a, b), hi = std::max(a, b);
      p.column[a][b] = lo * (2 * ntypes - lo - 1) / 2 + hi;
    }
  return p;
}

// Pairs (i, j < i) counted into hist[bin * npair + column]; hist has one slot
// past the end for pairs beyond the last bin.
template <bool Ortho>
__attribute__((target("avx512f,avx512dq,avx512vl,fma"))) void rows_avx512(const Yardstick& y, const PairColumns& pc,
                                                                        int i0, int i1, int j0, int j1,
                                                                        std::int64_t* hist) {
  const int npair = y.ntypes * (y.ntypes + 1) / 2;
  const int dump = y.nr * npair;
  const double rmax = (y.nr - 0.5) * y.dr;
  const __m512d r2max = _mm512_set1_pd(rmax * rmax);
  const __m256 inv_dr_f = _mm256_set1_ps(static_cast<float>(1.0 / y.dr)), half_f = _mm256_set1_ps(0.5f);
  const __m512d h00 = _mm512_set1_pd(y.h[0][0]), h01 = _mm512_set1_pd(y.h[0][1]), h02 = _mm512_set1_pd(y.h[0][2]);
  const __m512d h10 = _mm512_set1_pd(y.h[1][0]), h11 = _mm512_set1_pd(y.h[1][1]), h12 = _mm512_set1_pd(y.h[1][2]);
  const __m512d h20 = _mm512_set1_pd(y.h[2][0]), h21 = _mm512_set1_pd(y.h[2][1]), h22 = _mm512_set1_pd(y.h[2][2]);
  const __m256i vnpair = _mm256_set1_epi32(npair), vdump = _mm256_set1_epi32(dump), last = _mm256_set1_epi32(y.nr - 1);
  alignas(64) int idx[8];
  for (int i = i0; i < i1; ++i) {
    const __m512d xi = _mm512_set1_pd(y.fx[i]), yi = _mm512_set1_pd(y.fy[i]), zi = _mm512_set1_pd(y.fz[i]);
    alignas(32) int cols[8] = {};
    for (int t = 0; t < y.ntypes; ++t) cols[t] = pc.column[y.type[i]][t];
    const __m256i vcols = _mm256_load_si256(reinterpret_cast<const __m256i*>(cols));
    const int jend = std::min(j1, i);
    int j = j0;
    for (; j + 8 <= jend; j += 8) {
      __m512d dx = _mm512_sub_pd(xi, _mm512_loadu_pd(&y.fx[j]));
      __m512d dy = _mm512_sub_pd(yi, _mm512_loadu_pd(&y.fy[j]));
      __m512d dz = _mm512_sub_pd(zi, _mm512_loadu_pd(&y.fz[j]));
      dx = _mm512_sub_pd(dx, _mm512_roundscale_pd(dx, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
      dy = _mm512_sub_pd(dy, _mm512_roundscale_pd(dy, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
      dz = _mm512_sub_pd(dz, _mm512_roundscale_pd(dz, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
      __m512d x, yy, z;
      if constexpr (Ortho) {
        x = _mm512_mul_pd(dx, h00);
        yy = _mm512_mul_pd(dy, h11);
        z = _mm512_mul_pd(dz, h22);
      } else {
        x = _mm512_fmadd_pd(dz, h02, _mm512_fmadd_pd(dy, h01, _mm512_mul_pd(dx, h00)));
        yy = _mm512_fmadd_pd(dz, h12, _mm512_fmadd_pd(dy, h11, _mm512_mul_pd(dx, h10)));
        z = _mm512_fmadd_pd(dz, h22, _mm512_fmadd_pd(dy, h21, _mm512_mul_pd(dx, h20)));
      }
      const __m512d r2 = _mm512_fmadd_pd(z, z, _mm512_fmadd_pd(yy, yy, _mm512_mul_pd(x, x)));
      const __mmask8 inside = _mm512_cmp_pd_mask(r2, r2max, _CMP_LT_OQ);
      // The root in single precision: half the work of a double one, and the
      // bin of a pair within 1e-6 of an edge is a matter of rounding anyway.
      const __m256i bin = _mm256_min_epi32(
          _mm256_cvttps_epi32(_mm256_fmadd_ps(_mm256_sqrt_ps(_mm512_cvtpd_ps(r2)), inv_dr_f, half_f)), last);
      const __m256i tj = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&y.type[j]));
      const __m256i col = _mm256_permutexvar_epi32(tj, vcols);
      const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(bin, vnpair), col);
      _mm256_store_si256(reinterpret_cast<__m256i*>(idx), _mm256_mask_blend_epi32(inside, vdump, at));
      for (int l = 0; l < 8; ++l) ++hist[idx[l]];
    }
    for (; j < jend; ++j) {
      double d[3] = {y.fx[i] - y.fx[j], y.fy[i] - y.fy[j], y.fz[i] - y.fz[j]};
      for (double& v : d) v -= std::nearbyint(v);
      const double x = y.h[0][0] * d[0] + y.h[0][1] * d[1] + y.h[0][2] * d[2];
      const double yy = y.h[1][0] * d[0] + y.h[1][1] * d[1] + y.h[1][2] * d[2];
      const double z = y.h[2][0] * d[0] + y.h[2][1] * d[1] + y.h[2][2] * d[2];
      const double r2 = x * x + yy * yy + z * z;
      if (r2 < rmax * rmax) ++hist[static_cast<int>(std::sqrt(r2) / y.dr + 0.5) * npair + pc.column[y.type[i]][y.type[j]]];
    }
  }
}

std::vector<std::int64_t> yardstick_histogram(const Yardstick& y, int threads) {
  const int n = static_cast<int>(y.fx.size());
  const int npair = y.ntypes * (y.ntypes + 1) / 2;
  const PairColumns pc = pair_columns(y.ntypes);
  std::vector<std::vector<std::int64_t>> hists(threads, std::vector<std::int64_t>(y.nr * npair + 1, 0));
  // Rows from the long end first, in blocks: later rows have more partners.
  constexpr int block = 32, tile = 4096;
  std::atomic<int> next{n};
  auto work = [&](int t) {
    std::int64_t* hist = hists[t].data();
    for (;;) {
      const int end = next.fetch_sub(block);
      if (end <= 1) break;
      const int begin = std::max(1, end - block);
      // Partners in tiles that stay in the core's cache while the block's rows pass.
      for (int j0 = 0; j0 < end - 1; j0 += tile) {
        if (y.orthorhombic) rows_avx512<true>(y, pc, begin, end, j0, j0 + tile, hist);
        else rows_avx512<false>(y, pc, begin, end, j0, j0 + tile, hist);
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (auto& thread : pool) thread.join();
  std::vector<std::int64_t> total(y.nr * npair, 0);
  for (const auto& h : hists)
    for (int k = 0; k < y.nr * npair; ++k) total[k] += h[k];
  return total;
}

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Wall time; `cpu` gets the process's CPU time of the same run.
double seconds(auto&& work, double* cpu = nullptr) {
  const double cpu0 = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  work();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (cpu) *cpu = cpu_seconds() - cpu0;
  return wall;
}

struct Case {
  std::string name;
  int atoms;
  bool triclinic;
};

void run(const Case& c, int threads, double rmax) {
  // The a-SiO2 sample's number density (8268 atoms in a 49.6 A cube), Si:O 1:2.
  const double density = 8268 / std::pow(49.6, 3);
  const double volume = c.atoms / density;
  double a, b, cc, alpha = 90, beta = 90, gamma = 90;
  if (!c.triclinic) {
    a = b = cc = std::cbrt(volume);
  } else {
    alpha = 80, beta = 75, gamma = 70;
    const double ca = std::cos(alpha * M_PI / 180), cb = std::cos(beta * M_PI / 180), cg = std::cos(gamma * M_PI / 180);
    const double factor = std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    a = b = cc = std::cbrt(volume / factor);
  }
  std::mt19937_64 rng(12345 + c.atoms);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Yardstick y;
  y.fx.resize(c.atoms);
  y.fy.resize(c.atoms);
  y.fz.resize(c.atoms);
  y.type.resize(c.atoms + 8, 0);
  std::vector<std::string> elements(c.atoms);
  for (int i = 0; i < c.atoms; ++i) {
    y.fx[i] = unit(rng);
    y.fy[i] = unit(rng);
    y.fz[i] = unit(rng);
    // Types in VITREL's order (by atomic number): O 0, Si 1.
    y.type[i] = i % 3 == 0 ? 1 : 0;
    elements[i] = i % 3 == 0 ? "Si" : "O";
  }
  const std::string cell_text =
      c.triclinic ? fmt::format("TRI {:.17g} {:.17g} {:.17g} {:.17g} {:.17g} {:.17g}", a, b, cc, alpha * M_PI / 180,
                                beta * M_PI / 180, gamma * M_PI / 180)  // angles in radians
                  : fmt::format("ORT {:.17g} {:.17g} {:.17g}", a, b, cc);
  // Cartesian positions from the cell VITREL builds, so both see one geometry:
  // its normalised coordinates u = 2 f - 1 span the cell, x = V u.
  core::Atoms probe(core::Positions::Zero(1, 3), 1.0, {"O"}, cell_text);
  const core::Mat3 V = probe.volume->parallelepiped()->vectors();
  core::Positions cart(c.atoms, 3);
  for (int i = 0; i < c.atoms; ++i)
    cart.row(i) = (V * core::Vec3(2 * y.fx[i] - 1, 2 * y.fy[i] - 1, 2 * y.fz[i] - 1)).transpose();
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) y.h[r][k] = 2 * V(r, k);
  y.orthorhombic = !c.triclinic;

  core::Atoms atoms(cart, 1.0, elements, cell_text);
  atoms.norm_positions();
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  std::pair<std::vector<double>, computation::CountTable> ours;
  // Best of two (one for the large model): other processes share the machine.
  const int repeats = c.atoms > 200000 ? 1 : 2;
  double t_vitrel = 1e300, t_yard = 1e300, cpu_vitrel = 0, cpu_yard = 0, cpu = 0;
  for (int r = 0; r < repeats; ++r) {
    const double t = seconds([&] { ours = computation::atom_pair_hist(atoms, 0.05); }, &cpu);
    if (t < t_vitrel) t_vitrel = t, cpu_vitrel = cpu;
  }
  y.nr = static_cast<int>(ours.second.rows);
  std::vector<std::int64_t> theirs;
  for (int r = 0; r < repeats; ++r) {
    const double t = seconds([&] { theirs = yardstick_histogram(y, threads); }, &cpu);
    if (t < t_yard) t_yard = t, cpu_yard = cpu;
  }
  // VITREL's AVX2 code (the one before the AVX-512 code) on the same input.
  if (repeats > 1 && computation::avx2_available()) {
    computation::HistogramInput input;
    input.positions = &*atoms.norm_positions();
    const std::vector<int> types(y.type.begin(), y.type.begin() + c.atoms);
    input.types = types;
    input.ntypes = 2;
    input.metric = core::metric(atoms.volume->parallelepiped()->vectors());
    input.nr = y.nr;
    input.dr = 0.05;
    input.code = computation::DistanceCode::avx2;
    double t_avx2 = 1e300, cpu_avx2 = 0;
    computation::CountTable table;
    for (int r = 0; r < repeats; ++r) {
      const double t = seconds([&] { table = computation::pair_histogram(input); }, &cpu);
      if (t < t_avx2) t_avx2 = t, cpu_avx2 = cpu;
    }
    fmt::print("{:<10} {:>8d} atoms  {} thr  VITREL's AVX2 code {:>7.3f} s (cpu {:>7.3f}), same table: {}\n", c.name,
               c.atoms, threads, t_avx2, cpu_avx2, table == ours.second ? "yes" : "NO");
  }
  std::int64_t pairs = 0, differ = 0;
  for (std::size_t k = 0; k < theirs.size(); ++k) {
    pairs += ours.second.values[k];
    differ += std::llabs(ours.second.values[k] - theirs[k]);
  }
  fmt::print("{:<10} {:>8d} atoms  {} thr  nr {:>5d}  VITREL {:>7.3f} s (cpu {:>7.3f})  yardstick {:>7.3f} s (cpu {:>7.3f})  "
             "ratio {:>5.2f} (cpu {:>5.2f})  {:.1e} of {} pairs in another bin\n",
             c.name, c.atoms, threads, y.nr, t_vitrel, cpu_vitrel, t_yard, cpu_yard, t_vitrel / t_yard,
             cpu_vitrel / cpu_yard, 0.5 * differ / std::max<std::int64_t>(pairs, 1), pairs);
  if (rmax > 0) {
    std::pair<std::vector<double>, computation::CountTable> short_range;
    const double t_short = seconds([&] { short_range = computation::atom_pair_hist(atoms, 0.05, std::nullopt, false,
                                                                                  util::no_progress(), rmax); });
    bool equal = true;
    const std::size_t columns = ours.second.columns;
    for (std::size_t k = 0; k < short_range.second.rows; ++k)
      for (std::size_t p = 0; p < columns; ++p) equal = equal && short_range.second(k, p) == ours.second(k, p);
    fmt::print("{:<12} {:>8d} atoms  {} thr  rmax {} ({} bins)  VITREL {:>8.3f} s  equal to the full table below rmax: "
               "{}\n",
               c.name, c.atoms, threads, rmax, short_range.second.rows, t_short, equal ? "yes" : "NO");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 2, atoms = 100000;
  bool large = false;
  double rmax = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--threads" && i + 1 < argc) threads = std::stoi(argv[++i]);
    else if (arg == "--atoms" && i + 1 < argc) atoms = std::stoi(argv[++i]);
    else if (arg == "--rmax" && i + 1 < argc) rmax = std::stod(argv[++i]);
    else if (arg == "--large") large = true;
  }
  if (!__builtin_cpu_supports("avx512f")) {
    fmt::print("this processor has no AVX-512: the yardstick needs it\n");
    return 1;
  }
  run({"cubic", atoms, false}, threads, rmax);
  run({"triclinic", atoms, true}, threads, rmax);
  if (large) run({"cubic", 1033500, false}, threads, rmax);
  return 0;
}
