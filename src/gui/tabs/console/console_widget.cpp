/*
 * Turns a plain text editor into an interpreter prompt. The whole transcript is one document, and
 * prompt_end_ splits it into earlier text and the editable input after it. Enter reads the input,
 * pushes it to the session, appends the output and writes the next prompt, which moves
 * prompt_end_. Tab, history and run replace the input through set_input, so they depend on
 * prompt_end_ being current.
 */
#include "gui/tabs/console/console_widget.hpp"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "gui/tabs/console/console_highlighter.hpp"

namespace vitrel::gui::tabs::console {

namespace {

const QColor text_colour(220, 220, 220);
const QColor error_colour(255, 120, 110);

}  // namespace

ConsoleWidget::ConsoleWidget(QWidget* parent, const std::string& rarav_source)
    : QPlainTextEdit(parent), session_(std::make_unique<PythonSession>(rarav_source)) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Undo could take back prompts and output, and prompt_end_ would then no longer match the
  // document.
  setUndoRedoEnabled(false);
  setWordWrapMode(QTextOption::WrapAnywhere);
  QPalette p = palette();
  p.setColor(QPalette::Base, QColor(30, 30, 30));
  p.setColor(QPalette::Text, text_colour);
  setPalette(p);
  new ConsoleHighlighter(document());
  append_text("Python console: `rarav` works on the structure shown, `vitrelkit` and `np` are imported.\n", false);
  show_prompt();
}

ConsoleWidget::~ConsoleWidget() = default;

// Writes through a cursor of its own at the end of the document, so the text lands there wherever
// the user has clicked.
void ConsoleWidget::append_text(const QString& text, bool error) {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  QTextCharFormat f;
  f.setForeground(error ? error_colour : text_colour);
  cursor.insertText(text, f);
}

void ConsoleWidget::show_prompt() {
  // The continuation prompt is as wide as the numbered one, so code lines up: for count 12 it is 2
  // + 2 spaces and "...: ", 9 characters like "In [12]: ".
  const QString prompt =
      continuation_ ? QString(" ").repeated(QString::number(session_->execution_count()).size() + 2) + "...: "
                    : QString("In [%1]: ").arg(session_->execution_count());
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  // Output that did not end in a newline would otherwise share its line with the prompt.
  if (!cursor.block().text().isEmpty()) cursor.insertText("\n");
  QTextCharFormat f;
  f.setForeground(text_colour);
  cursor.insertText(prompt, f);
  prompt_end_ = cursor.position();
  setTextCursor(cursor);
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString ConsoleWidget::input() const {
  QTextCursor cursor(document());
  cursor.setPosition(prompt_end_);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  return cursor.selectedText();
}

void ConsoleWidget::set_input(const QString& text) {
  QTextCursor cursor(document());
  cursor.setPosition(prompt_end_);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  // Inserting replaces the selection, so an empty text just clears the input.
  cursor.insertText(text);
  setTextCursor(cursor);
}

void ConsoleWidget::enter() {
  // Read before the newline is appended, since everything after prompt_end_ counts as input.
  const QString line = input();
  append_text("\n", false);
  // Blank lines and immediate repeats are not recorded; a line entered again after a different one
  // is.
  if (!line.trimmed().isEmpty() && (history_.isEmpty() || history_.last() != line)) history_.append(line);
  // One past the newest entry, so the next Up shows that entry.
  history_index_ = static_cast<int>(history_.size());
  std::vector<ConsoleOutput> out;
  continuation_ = session_->push(line.toStdString(), out);
  for (const auto& part : out) {
    const QString text = QString::fromStdString(part.text);
    append_text(text, part.error);
    collected_ += text;
  }
  show_prompt();
}

// Extends the word before the end of the input as far as all candidates agree. For "x = np.arg"
// the stem is "np.arg"; with candidates np.argmax and np.argmin the input becomes "x = np.argm",
// and a second Tab, which can add nothing, lists both.
void ConsoleWidget::complete() {
  const QString line = input();
  // The name or dotted path just before the end of the input.
  int start = static_cast<int>(line.size());
  while (start > 0 && (line[start - 1].isLetterOrNumber() || line[start - 1] == '_' || line[start - 1] == '.')) --start;
  const QString stem = line.mid(start);
  if (stem.isEmpty()) {
    set_input(line + "    ");
    return;
  }
  std::vector<QString> names;
  for (const auto& name : session_->complete(stem.toStdString())) names.push_back(QString::fromStdString(name));
  if (names.empty()) return;
  // The longest common beginning of every candidate.
  QString common = names.front();
  for (const auto& name : names) {
    int k = 0;
    while (k < common.size() && k < name.size() && common[k] == name[k]) ++k;
    common.truncate(k);
  }
  if (names.size() > 1 && common.size() <= stem.size()) {
    QStringList shown;
    for (const auto& name : names) shown.append(name);
    // The list is written after the old input, so a new prompt must follow before set_input can
    // restore the line.
    append_text("\n" + shown.join("  ") + "\n", false);
    show_prompt();
  }
  set_input(line.left(start) + (common.size() > stem.size() ? common : stem));
}

void ConsoleWidget::browse_history(int step) {
  if (history_.isEmpty()) return;
  // The index may equal the history size, which stands for the empty line below the newest entry.
  history_index_ = std::clamp(history_index_ + step, 0, static_cast<int>(history_.size()));
  set_input(history_index_ < history_.size() ? history_[history_index_] : QString());
}

// A trailing newline in `lines` yields a last empty line that is entered too, which closes an open
// indented block.
QString ConsoleWidget::run(const QString& lines) {
  collected_.clear();
  for (const QString& line : lines.split('\n')) {
    set_input(line);
    enter();
  }
  return collected_;
}

void ConsoleWidget::keyPressEvent(QKeyEvent* event) {
  QTextCursor cursor = textCursor();
  // Editing happens after the prompt only.
  if (cursor.position() < prompt_end_ || cursor.anchor() < prompt_end_) {
    // Copy must keep a selection in the earlier text; other keys first move the cursor to the end.
    if (event->matches(QKeySequence::Copy)) {
      QPlainTextEdit::keyPressEvent(event);
      return;
    }
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      enter();
      return;
    case Qt::Key_Up:
      browse_history(-1);
      return;
    case Qt::Key_Down:
      browse_history(+1);
      return;
    case Qt::Key_Tab:
      complete();
      return;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
      // At the start of the input these keys would step into or delete the prompt.
      if (textCursor().position() <= prompt_end_ && !textCursor().hasSelection()) return;
      break;
    case Qt::Key_Home: {
      QTextCursor c = textCursor();
      // The default Home would go to the left of the prompt; with Shift the anchor stays, so the
      // selection grows.
      c.setPosition(prompt_end_, event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
      setTextCursor(c);
      return;
    }
    default:
      break;
  }
  QPlainTextEdit::keyPressEvent(event);
}

}  // namespace vitrel::gui::tabs::console
