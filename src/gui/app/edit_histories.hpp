#pragma once
// One undo history per loaded structure, in one group: Edit > Undo and Redo
// act on the history of the structure shown, and each structure keeps its own
// while another one is shown.
#include <QObject>

#include <cstdint>
#include <map>
#include <memory>

#include "gui/comp_setting_result.hpp"

class QUndoCommand;
class QUndoGroup;
class QUndoStack;

namespace vitrel::gui {

class CurrentStructure;

class EditHistories : public QObject {
 public:
  EditHistories(CurrentStructure& current, QObject* parent = nullptr);

  QUndoGroup* group;

  // Onto the shown structure's history (ownership taken); dropped while a
  // command replays an edit or when no structure is shown.
  void record(QUndoCommand* command);
  // The shown structure's history (null without one).
  QUndoStack* active() const;

 private:
  void follow(const SettingsResultsPtr& sr);

  struct History {
    std::weak_ptr<CompSettingResult> structure;
    QUndoStack* stack;
  };
  std::map<std::uint64_t, History> histories_;  // by the structure's serial
};

}  // namespace vitrel::gui
