#pragma once
// The detector-group chooser beside "Load Measured...": shown only for files
// of several groups (Gudrun's .dcs01), so a file of one curve reads as before.
#include <QString>

#include "computation/measured_curve.hpp"

class QComboBox;

namespace vitrel::gui {

// Reads `path`, of a file of several groups the group `group` (from 1; 0: the
// first). Only after a successful read is `chooser` filled with the file's
// groups and shown (or hidden for one curve); an exception leaves it as it was.
computation::MeasuredCurve read_measured_with_chooser(const QString& path, QComboBox* chooser, int group = 0);

// The group chosen, from 1 (1 when the chooser is hidden).
int chosen_group(const QComboBox* chooser);

}  // namespace vitrel::gui
