#pragma once
// What the Voronoi volume page shows and exports, read from the stored
// `voronoi` record and the structure's elements: per element the mean and
// spread of the per-atom volumes and their histogram on bins shared by all
// elements, so that the elements' bars line up.
#include <string>
#include <vector>

#include "computation/histogram.hpp"
#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"

namespace vitrel::gui {

struct VoronoiElementSummary {
  std::string element;
  int atoms = 0;
  double radius = 0;                              // A, as the first atom of the element took it
  double mean = 0, stddev = 0, min = 0, max = 0;  // A^3; stddev of the population
};

struct VoronoiPageData {
  std::vector<VoronoiElementSummary> elements;  // in `atoms.symbols` order, present ones only
  computation::HistogramRange range;            // of every atom's volume
  std::vector<std::vector<double>> counts;      // per element, per bin
};

// core::ValueError when the record does not hold one volume per atom or
// `bins` < 1.
VoronoiPageData voronoi_page_data(const core::VoronoiGroup& voronoi, const core::Atoms& atoms, int bins);

// Header, per element the mean and spread, then the histogram table.
std::string voronoi_export_text(const VoronoiPageData& data, const std::string& name);

}  // namespace vitrel::gui
