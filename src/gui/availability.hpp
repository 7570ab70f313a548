#pragma once
// Controls that exist before the feature behind them does. Until its feature
// is available a control stays disabled and its tooltip says "Not available
// yet", so nothing looks live that does nothing. Work that lands a feature
// flips its entry in `available` and nothing else.
#include <QString>

class QAction;
class QComboBox;
class QMainWindow;
class QWidget;

namespace vitrel::gui {

enum class Feature {
  Save,                 // File > Save and its toolbar button: the edit tab's save
  EditMenu,             // the four entries of the Edit menu
  EditDock,
  StatisticsDock,       // "Atoms"
  RingDock,
  CavityDock,
  ConsoleDock,
  Comparison,           // Tools > Diff. graph
  CoordNumPage,         // central pages 1, 2, 4 and 5
  AnglePage,
  RingHistogramPage,
  CavityHistogramPage,
};

constexpr bool available(Feature feature) {
  switch (feature) {
    case Feature::Save: return true;
    case Feature::EditMenu: return true;
    case Feature::EditDock: return true;
    case Feature::StatisticsDock: return true;
    case Feature::RingDock: return true;
    case Feature::CavityDock: return true;
    case Feature::ConsoleDock: return true;
    case Feature::Comparison: return true;
    case Feature::CoordNumPage: return true;
    case Feature::AnglePage: return true;
    case Feature::RingHistogramPage: return true;
    case Feature::CavityHistogramPage: return true;
  }
  return false;
}

inline const QString not_available_text = QStringLiteral("Not available yet");

// Enables the control when asked to and its feature is available; an
// unavailable one is disabled and says so in its tooltip.
void set_enabled(QWidget* widget, Feature feature, bool enabled);
void set_enabled(QAction* action, Feature feature, bool enabled);
// The same for one entry of a combo box (the page selector).
void set_item_enabled(QComboBox* combo, int index, Feature feature, bool enabled);
// The main window draws the tabs of tabified docks itself: the tab of a dock
// that is not available is greyed, and its tooltip (which Qt shows only while
// the tabs are squeezed) says so. Call again whenever docks were moved (the
// window then rebuilds its tab bars).
void mark_dock_tabs(QMainWindow* window);

}  // namespace vitrel::gui
