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
// The same, handing the (large) triangle meshes over instead of copying them:
// the calculation's triangle lists are empty afterwards.
core::Domains take_domains(DomainCalculation& calculation);
core::Cavities take_cavities(CavityCalculation& calculation);

}  // namespace vitrel::cavity
