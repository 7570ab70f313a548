/*
 * Runs an edit's stored undo or redo function while a counter marks the replay, so that widget
 * handlers can tell it from a user's edit.
 */
#include "gui/edit_history.hpp"

namespace vitrel::gui {

namespace {

int replaying = 0;  // GUI thread only

}  // namespace

bool replaying_edit() { return replaying > 0; }

EditCommand::EditCommand(const QString& text, std::function<void()> undo, std::function<void()> redo, int merge_key)
    : undo_(std::move(undo)), redo_(std::move(redo)), merge_key_(merge_key) {
  setText(text);
}

// The count also drops when apply throws; otherwise later user edits would pass for replays.
void EditCommand::replay(const std::function<void()>& apply) {
  ++replaying;
  try {
    apply();
  } catch (...) {
    --replaying;
    throw;
  }
  --replaying;
}

void EditCommand::undo() { replay(undo_); }

void EditCommand::redo() {
  if (done_) {
    done_ = false;
    return;
  }
  replay(redo_);
}

// A key of -1 does not merge.
bool EditCommand::mergeWith(const QUndoCommand* other) {
  const auto* edit = dynamic_cast<const EditCommand*>(other);
  if (!edit || edit->merge_key_ != merge_key_ || merge_key_ < 0) return false;
  redo_ = edit->redo_;
  return true;
}

}  // namespace vitrel::gui
