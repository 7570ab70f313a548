#pragma once
// The results-file records made from finished calculations.
#include "computation/cavity/cavity_calculation.hpp"
#include "computation/cavity/domain_calculation.hpp"
#include "core/cavity_results.hpp"

namespace vitrel::cavity {

// Timestamp now; continuous centres from the calculation's discretization.
core::Domains make_domains(const DomainCalculation& calculation);
// Gyration fields absent unless they were computed.
core::Cavities make_cavities(const CavityCalculation& calculation);

}  // namespace vitrel::cavity
