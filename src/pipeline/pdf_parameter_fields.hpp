#pragma once
// The four grid parameters of the pair statistics as users set them: one row
// each with its option name, field label and help text, bound to its member of
// computation::PDFParameters, whose member initialisers are the one place of
// the defaults. The permitted ranges are checked once, by calculate_pdf.
#include <array>
#include <string>

#include "computation/pair_distribution.hpp"

namespace vitrel::pipeline {

struct PdfParameterField {
  const char* key;    // command-line option without "--"
  const char* label;  // text beside the desktop field; without its colon, the name in messages
  const char* help;   // command-line help
  double computation::PDFParameters::*member;
  const char* unit;   // of the value, for the desktop field (UTF-8)
};

inline constexpr std::array<PdfParameterField, 4> pdf_parameter_fields{{
    {"dr", "dr:", "distance bin width, Angstrom", &computation::PDFParameters::dr, "Å"},
    {"dq", "dq:", "Q step, 1/Angstrom", &computation::PDFParameters::dq, "Å⁻¹"},
    {"qmin", "Q min:", "first Q value, 1/Angstrom", &computation::PDFParameters::qmin, "Å⁻¹"},
    {"qmax", "Q max:", "last Q value (reached or passed), 1/Angstrom", &computation::PDFParameters::qmax, "Å⁻¹"},
}};

// The default as a field shows it ("0.05", "25.0").
std::string default_text(const PdfParameterField& field);

}  // namespace vitrel::pipeline
