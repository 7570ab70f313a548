#pragma once
// How many threads the parallel kernels of this process may use together: one
// limit for the whole process (TBB's global control), set from --threads,
// VITREL_NUM_THREADS or vitrelkit.set_num_threads. Without any of them every
// core is used.
#include <optional>
#include <string>

namespace vitrel::core {

// Limits every later parallel kernel to `threads` (>= 1; ValueError otherwise).
// The last call wins.
void set_thread_limit(int threads);

// The limit in force: the last one set, else the number of cores.
int thread_limit();

// VITREL_NUM_THREADS as a thread count; absent when unset or empty. ValueError
// naming the variable for anything but a whole number >= 1.
std::optional<int> thread_limit_from_environment();

// The text of a positive thread count ("4"); ValueError naming `source` for
// anything else ("0", "-1", "two", "4x").
int parse_thread_count(const std::string& text, const std::string& source);

}  // namespace vitrel::core
