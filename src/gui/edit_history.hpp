#pragma once
// Undo and redo of the user's edits of a structure's drawing and bonds: an
// edit is one command holding how to put the state before it and the state
// after it in place. Tabs make the command after the edit is done and hand it
// to the window (`WindowServices::record_edit`), which keeps one history per
// structure.
#include <QString>
#include <QUndoCommand>

#include <functional>
#include <memory>

namespace vitrel::gui {

// True while a command puts a state in place: the widgets it sets call the
// same handlers as the user's edits, which must not record them again.
bool replaying_edit();

class EditCommand : public QUndoCommand {
 public:
  // Edits with the same `merge_key` (>= 0) that follow one another become one
  // (the steps of a slider drag): the first one's undo, the last one's redo.
  EditCommand(const QString& text, std::function<void()> undo, std::function<void()> redo, int merge_key = -1);

  void undo() override;
  // The first redo is the edit itself, already done when it is recorded.
  void redo() override;
  int id() const override { return merge_key_; }
  bool mergeWith(const QUndoCommand* other) override;

 private:
  void replay(const std::function<void()>& apply);

  std::function<void()> undo_, redo_;
  int merge_key_;
  bool done_ = true;
};

// A command from the states before and after the edit and the one function
// that puts a state in place.
template <class State, class Apply>
std::unique_ptr<EditCommand> state_edit(const QString& text, State before, State after, Apply apply,
                                        int merge_key = -1) {
  return std::make_unique<EditCommand>(
      text, [apply, before = std::move(before)] { apply(before); },
      [apply, after = std::move(after)] { apply(after); }, merge_key);
}

// Merge keys of the edits that come in many small steps.
enum EditMergeKey : int {
  MERGE_ATOM_OPACITY = 1,
  MERGE_ATOM_RADIUS,
  MERGE_BOND_OPACITY,
  MERGE_BOND_THICKNESS,
};

}  // namespace vitrel::gui
