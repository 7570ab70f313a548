// vitrel-cli composition FORMULA: molar mass and atoms of a formula unit, and
// the conversion between mass density (g/cm^3) and number density (atoms/A^3).
#include <CLI/CLI.hpp>
#include <cmath>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "computation/composition.hpp"
#include "core/errors.hpp"
#include "util/number_text.hpp"

namespace vitrel::cli {

namespace {

// The densities stay text here, so an empty string can mean "not given" and positive() can word
// its own message about a bad number.
struct CompositionOptions {
  std::string formula, density, number_density;
};

// Accepts a finite number above zero. Text that does not parse, "nan", "inf", "0" and "-2.2" all
// end in the same ValueError, which names the option and quotes the text.
double positive(const std::string& option, const std::string& text) {
  const auto value = util::parse_double(text);
  if (!value || !std::isfinite(*value) || *value <= 0)
    throw core::ValueError(fmt::format("{} must be a positive number, not '{}'.", option, text));
  return *value;
}

void run_composition(const CompositionOptions& options) {
  // Densities are checked before the formula so that every fault is told before any output.
  std::optional<double> density, number_density;
  if (!options.density.empty()) density = positive("--density", options.density);
  if (!options.number_density.empty()) number_density = positive("--number-density", options.number_density);
  const computation::FormulaUnit unit = computation::molar_mass(options.formula);
  Json& doc = json_document();
  text("Formula:         {}\n", options.formula);
  text("Molar mass:      {} g/mol\n", util::repr_double(unit.molar_mass));
  text("Atoms:           {} per formula unit\n", unit.atoms);
  doc["formula"] = options.formula;
  doc["molar_mass_g_per_mol"] = unit.molar_mass;
  doc["atoms_per_formula_unit"] = unit.atoms;
  // At most one of the two density branches runs, because the options exclude each other. Both
  // branches fill the same two JSON keys, one with the given value and one with the computed
  // value, so a reader finds the pair whichever way the conversion went.
  if (density) {
    const double given = *density;
    const double number = computation::dens2num(unit.molar_mass, unit.atoms, given);
    text("Number density:  {:.8f} atoms/A^3 at {} g/cm^3\n", number, util::repr_double(given));
    doc["mass_density_g_per_cm3"] = given;
    doc["number_density_per_A3"] = number;
  }
  if (number_density) {
    const double given = *number_density;
    const double mass = computation::num2dense(unit.molar_mass, unit.atoms, given);
    text("Mass density:    {:.6f} g/cm^3 at {} atoms/A^3\n", mass, util::repr_double(given));
    doc["number_density_per_A3"] = given;
    doc["mass_density_g_per_cm3"] = mass;
  }
}

}  // namespace

void add_composition_command(CLI::App& app) {
  // Shared ownership, because the callback runs during parsing, after this function has returned.
  // The options write into the same object that the callback later reads.
  auto opt = std::make_shared<CompositionOptions>();
  CLI::App* cmd = app.add_subcommand("composition", "Molar mass of a formula and density conversions");
  cmd->add_option("formula", opt->formula, "Chemical formula, e.g. SiO2, Ca(OH)2, Na2O.2SiO2")->required();
  auto* d = cmd->add_option("--density", opt->density, "Mass density in g/cm^3: print the number density");
  auto* n = cmd->add_option("--number-density", opt->number_density,
                            "Number density in atoms/A^3: print the mass density");
  // With both options allowed, the second branch of run_composition would overwrite the JSON
  // values of the first.
  d->excludes(n);
  add_json_flag(cmd);
  cmd->callback([opt] { run_composition(*opt); });
}

}  // namespace vitrel::cli
