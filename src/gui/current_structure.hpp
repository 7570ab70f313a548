#pragma once
// The one notification of which structure the window shows. The main window
// owns it and says when the current structure was replaced, when its results
// or status changed, and when everything goes back to empty; pages and tabs
// subscribe once instead of being handed the structure one by one.
#include <QObject>

#include <functional>
#include <string>

#include "gui/comp_setting_result.hpp"

namespace vitrel::gui {

class CurrentStructure : public QObject {
  Q_OBJECT

 public:
  explicit CurrentStructure(QObject* parent = nullptr) : QObject(parent) {}

  const SettingsResultsPtr& get() const { return current_; }
  // Makes `sr` current and tells every subscriber, also when it already was.
  void set(const SettingsResultsPtr& sr);
  // The current structure's results or status changed.
  void announce_update();
  // Every subscriber back to its empty state.
  void clear();
  // A result group of the current structure was written to its results file.
  void announce_stored(const std::string& group);

 signals:
  void changed(const SettingsResultsPtr& sr);
  void updated(const SettingsResultsPtr& sr);
  void cleared();
  void stored(const std::string& group);

 private:
  SettingsResultsPtr current_;
};

// What a subscriber does on each notification; an empty function is skipped.
struct StructureHandlers {
  std::function<void(const SettingsResultsPtr&)> changed;
  std::function<void(const SettingsResultsPtr&)> updated;
  std::function<void()> cleared;
};

// Subscribers are called in the order they subscribed; a receiver that is
// destroyed is unsubscribed by Qt.
void subscribe(CurrentStructure& current, QObject* receiver, StructureHandlers handlers);

}  // namespace vitrel::gui
