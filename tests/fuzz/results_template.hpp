#pragma once
// A complete, valid results file written by the program's own writers: a
// six-atom Si-O ring in a cubic cell with the example of every stored analysis
// (rings, cavity domains and cavities, the analysis groups), and the
// frame-wise atoms, results and info groups of the calculation cache. The results fuzz target starts most
// inputs from it, so mutations land on realistic content.
#include <string>

namespace vitrel::fuzz {

// The file's bytes, built once per process.
const std::string& results_template();

}  // namespace vitrel::fuzz
