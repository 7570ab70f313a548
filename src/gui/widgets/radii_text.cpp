/*
 * Turns typed atom radii into a cutoff setting and stored radii back into text. An equals sign
 * anywhere in the typed text selects the per-element form; without one the whole text must be a
 * single number. Bad input throws, so a caller gets either a complete setting or none.
 */
#include "gui/widgets/radii_text.hpp"

#include <QStringList>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "util/number_text.hpp"

namespace vitrel::gui {

core::CutoffRadiiSetting radii_from_text(const QString& text) {
  const QString trimmed = text.trimmed();
  bool ok = false;
  if (!trimmed.contains('=')) {
    const double r = trimmed.toDouble(&ok);
    if (!ok)
      throw core::ValueError(
          fmt::format("Atom radii: '{}' is neither a number nor Symbol=radius pairs.", trimmed.toStdString()));
    return r;
  }
  std::map<std::string, double> radii;
  // Empty pieces are skipped, so "Si=0.4,,O=1.35," gives two pairs.
  for (const QString& item : trimmed.split(',', Qt::SkipEmptyParts)) {
    const auto parts = item.split('=');
    const double r = parts.size() == 2 ? parts[1].trimmed().toDouble(&ok) : 0.0;
    if (parts.size() != 2 || !ok || parts[0].trimmed().isEmpty())
      throw core::ValueError(fmt::format("Atom radii: '{}' is not Symbol=radius.", item.trimmed().toStdString()));
    // A symbol given twice keeps its later radius: "Si=0.4, Si=0.5" stores 0.5.
    radii[parts[0].trimmed().toStdString()] = r;
  }
  return radii;
}

QString radii_text(const core::Atoms& atoms, const std::vector<double>& radii) {
  if (radii.empty()) return {};
  if (std::all_of(radii.begin(), radii.end(), [&](double r) { return r == radii.front(); }))
    return QString::fromStdString(util::repr_double(radii.front()));
  // A vector keeps the order of first appearance, which a map would sort away. The first atom of
  // an element supplies the radius shown for it.
  std::vector<std::pair<std::string, double>> by_element;
  for (std::size_t i = 0; i < radii.size() && i < atoms.elements.size(); ++i) {
    const auto& e = atoms.elements[i];
    if (std::none_of(by_element.begin(), by_element.end(), [&](const auto& x) { return x.first == e; }))
      by_element.emplace_back(e, radii[i]);
  }
  std::string text;
  for (const auto& [e, r] : by_element) text += (text.empty() ? "" : ", ") + e + "=" + util::repr_double(r);
  return QString::fromStdString(text);
}

}  // namespace vitrel::gui
