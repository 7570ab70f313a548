/*
 * Reads a measured curve and keeps a combo box in step with the file's groups.
 */
#include "gui/widgets/measured_group_chooser.hpp"

#include <QComboBox>

#include <algorithm>

namespace vitrel::gui {

computation::MeasuredCurve read_measured_with_chooser(const QString& path, QComboBox* chooser, int group) {
  const std::string file = path.toStdString();
  const int groups = computation::measured_group_count(file);
  // Clamped, so 0 reads group 1 and 9 of 4 reads group 4.
  computation::MeasuredCurve curve = computation::read_measured_curve(file, std::clamp(group, 1, groups));
  chooser->clear();
  for (int g = 1; groups > 1 && g <= groups; ++g) chooser->addItem(QString("Group %1 of %2").arg(g).arg(groups), g);
  if (groups > 1) chooser->setCurrentIndex(curve.group - 1);
  chooser->setVisible(groups > 1);
  return curve;
}

int chosen_group(const QComboBox* chooser) {
  // An empty chooser has no data, which converts to 0 and becomes 1.
  return std::max(chooser->currentData().toInt(), 1);
}

}  // namespace vitrel::gui
