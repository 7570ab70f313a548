/*
 * Builds a default PDFParameters and prints the member that the row selects.
 */
#include "pipeline/pdf_parameter_fields.hpp"

#include "util/number_text.hpp"

namespace vitrel::pipeline {

std::string default_text(const PdfParameterField& field) {
  return util::repr_double(computation::PDFParameters{}.*field.member);
}

}  // namespace vitrel::pipeline
