#pragma once
// What the window keeps across runs: its size and position, the layout of its
// docks and toolbars, and the 3D view's background, in the configuration's
// [Window] section (the position also in `window_position`). A missing or
// damaged entry leaves the start-up layout as it is.
namespace vitrel::gui {

class MainWidget;

void restore_window_layout(MainWidget& window);
// Saves the configuration file.
void save_window_layout(const MainWidget& window);

}  // namespace vitrel::gui
