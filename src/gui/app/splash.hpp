#pragma once
// The timed start-up splash: the splash image at half size with a progress
// bar that runs through 40 steps of 0.1 s (it reflects no loading work) and
// the version at the bottom right.
#include <QColor>
#include <QString>

#include <memory>

class QApplication;
class QSplashScreen;

namespace vitrel::gui {

// The version line's colour: the title's white, readable on the navy image.
inline const QColor splash_text_color{255, 255, 255};
// "<h4><font color='...'>version 0.7.1</font></h4>".
QString splash_message();
// Shows the splash and runs its 4 s; null when the image is missing.
std::unique_ptr<QSplashScreen> show_splash(QApplication& app);

}  // namespace vitrel::gui
