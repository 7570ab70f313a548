#pragma once
// A row-major table of values: pair statistics (rows are distance or Q points,
// columns type pairs) and the count tables of the analyses.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vitrel::core {

template <class T>
struct BasicTable {
  std::size_t rows = 0, columns = 0;
  std::vector<T> values;
  T operator()(std::size_t r, std::size_t c) const { return values[r * columns + c]; }
  bool operator==(const BasicTable&) const = default;
};

using Table = BasicTable<double>;
using CountTable = BasicTable<std::int64_t>;

}  // namespace vitrel::core
