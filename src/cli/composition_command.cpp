// vitrel-cli composition FORMULA: molar mass and atoms of a formula unit, and
// the conversion between mass density (g/cm^3) and number density (atoms/A^3).
#include <CLI/CLI.hpp>
#include <cmath>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "computation/composition.hpp"
#include "core/errors.hpp"
#include "util/number_text.hpp"

namespace vitrel::cli {

namespace {

// Works out the molar mass and atom count of a formula unit and uses both to turn a mass density
// into a number density or the reverse. The densities arrive as text, are validated and become
// optional values, and each conversion line is printed only if its value is present. No structure
// file is involved.
struct CompositionOptions {
  std::string formula, density, number_density;
};

// The finiteness test is needed besides the sign test, since NaN compares false with 0 and
// infinity is greater than 0, so both would pass the sign test alone. The option name is passed in
// only for the message.
double positive(const std::string& option, const std::string& text) {
  const auto value = util::parse_double(text);
  if (!value || !std::isfinite(*value) || *value <= 0)
    throw core::ValueError(fmt::format("{} must be a positive number, not '{}'.", option, text));
  return *value;
}

void run_composition(const CompositionOptions& options) {
  // Densities are checked before the formula so that every fault is told before any output.
  const std::optional<double> density =
      options.density.empty() ? std::nullopt : std::optional(positive("--density", options.density));
  const std::optional<double> number_density =
      options.number_density.empty() ? std::nullopt
                                     : std::optional(positive("--number-density", options.number_density));
  const computation::FormulaUnit unit = computation::molar_mass(options.formula);
  fmt::print("Formula:         {}\n", options.formula);
  fmt::print("Molar mass:      {} g/mol\n", util::repr_double(unit.molar_mass));
  fmt::print("Atoms:           {} per formula unit\n", unit.atoms);
  if (density)
    fmt::print("Number density:  {:.8f} atoms/A^3 at {} g/cm^3\n",
               computation::dens2num(unit.molar_mass, unit.atoms, *density), util::repr_double(*density));
  if (number_density)
    fmt::print("Mass density:    {:.6f} g/cm^3 at {} atoms/A^3\n",
               computation::num2dense(unit.molar_mass, unit.atoms, *number_density),
               util::repr_double(*number_density));
}

}  // namespace

void add_composition_command(CLI::App& app) {
  auto opt = std::make_shared<CompositionOptions>();
  CLI::App* cmd = app.add_subcommand("composition", "Molar mass of a formula and density conversions");
  cmd->add_option("formula", opt->formula, "Chemical formula, e.g. SiO2, Ca(OH)2, Na2O.2SiO2")->required();
  // Kept as text so that a bad number is reported by the command's own message; an empty string
  // counts as not given.
  auto* d = cmd->add_option("--density", opt->density, "Mass density in g/cm^3: print the number density");
  auto* n = cmd->add_option("--number-density", opt->number_density,
                            "Number density in atoms/A^3: print the mass density");
  // Giving both options is a parse error, so the callback then does not run and at most one
  // conversion is printed.
  d->excludes(n);
  cmd->callback([opt] { run_composition(*opt); });
}

}  // namespace vitrel::cli
