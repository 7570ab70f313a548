#pragma once
// A complete, valid results file written by the program's own writers: a
// six-atom Si-O ring in a cubic cell with the example of every stored analysis
// (rings, cavity domains and cavities, the analysis groups), and the
// frame-wise atoms, results and info groups of the calculation cache. The results fuzz target starts most
// inputs from it, so mutations land on realistic content.
#include <string>
#include <vector>

namespace vitrel::fuzz {

// The file's bytes, built once per process.
const std::string& results_template();
// The members the template holds in the group of an analysis of the table
// ("pdf": "Gr_neutron", "Nr_neutron", ...).
const std::vector<std::string>& analysis_group_members(const std::string& group);

}  // namespace vitrel::fuzz
