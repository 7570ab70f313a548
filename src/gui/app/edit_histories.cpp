/*
 * Keeps one undo stack per loaded structure, keyed by its serial, and makes the shown structure's
 * stack the group's active one whenever the current structure changes. Recorded commands go to
 * that active stack.
 */
#include "gui/app/edit_histories.hpp"

#include <QUndoGroup>
#include <QUndoStack>

#include "gui/current_structure.hpp"
#include "gui/edit_history.hpp"

namespace vitrel::gui {

EditHistories::EditHistories(CurrentStructure& current, QObject* parent)
    : QObject(parent), group(new QUndoGroup(this)) {
  subscribe(current, this,
            {[this](const SettingsResultsPtr& sr) { follow(sr); }, nullptr, [this] { follow(nullptr); }});
  // Covers a structure that was already current before the subscription.
  follow(current.get());
}

void EditHistories::follow(const SettingsResultsPtr& sr) {
  // The histories of structures no longer loaded go with them.
  for (auto it = histories_.begin(); it != histories_.end();) {
    // The map holds a weak pointer, so a history does not keep its structure loaded; once expired,
    // its stack is deleted by hand.
    if (it->second.structure.expired()) {
      delete it->second.stack;
      it = histories_.erase(it);
    } else {
      ++it;
    }
  }
  if (!sr || !sr->atoms) {
    group->setActiveStack(nullptr);
    return;
  }
  auto found = histories_.find(sr->serial);
  if (found == histories_.end()) {
    auto* stack = new QUndoStack(group);
    found = histories_.emplace(sr->serial, History{sr, stack}).first;
  }
  group->setActiveStack(found->second.stack);
}

QUndoStack* EditHistories::active() const { return group->activeStack(); }

void EditHistories::record(QUndoCommand* command) {
  QUndoStack* stack = active();
  if (!stack || replaying_edit()) {
    delete command;
    return;
  }
  stack->push(command);
}

}  // namespace vitrel::gui
