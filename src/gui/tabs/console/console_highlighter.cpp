/*
 * Colours console text one line at a time: the prompt decides whether a line is output, typed
 * input or neither, and only typed input gets its code searched for numbers and keywords. The
 * patterns are function-local statics, built once and shared by every line.
 */
#include "gui/tabs/console/console_highlighter.hpp"

#include <QColor>
#include <QTextCharFormat>

namespace vitrel::gui::tabs::console {

namespace {

QTextCharFormat coloured(const QColor& color, bool bold) {
  QTextCharFormat f;
  f.setForeground(color);
  if (bold) f.setFontWeight(QFont::Bold);
  return f;
}

const QRegularExpression& keywords() {
  static const QRegularExpression re(
      "\\b(False|None|True|and|as|assert|async|await|break|class|continue|def|del|elif|else|except|finally|for|"
      "from|global|if|import|in|is|lambda|nonlocal|not|or|pass|raise|return|try|while|with|yield)\\b");
  return re;
}

const QRegularExpression& numbers() {
  static const QRegularExpression re("\\b(\\d+\\.?\\d*([eE][-+]?\\d+)?|\\.\\d+([eE][-+]?\\d+)?)\\b");
  return re;
}

}  // namespace

ConsoleHighlighter::ConsoleHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

const QRegularExpression& ConsoleHighlighter::input_prompt() {
  // The second form is the continuation prompt, which needs at least one leading blank, as in "
  // ...: ".
  static const QRegularExpression re("^(In \\[\\d+\\]: |\\s+\\.\\.\\.: )");
  return re;
}

const QRegularExpression& ConsoleHighlighter::output_prompt() {
  static const QRegularExpression re("^Out\\[\\d+\\]: ");
  return re;
}

void ConsoleHighlighter::highlightBlock(const QString& text) {
  if (const auto out = output_prompt().match(text); out.hasMatch()) {
    setFormat(0, static_cast<int>(out.capturedLength()), coloured(QColor(220, 50, 47), true));
    // Values after an output prompt keep the plain format.
    return;
  }
  const auto in = input_prompt().match(text);
  if (!in.hasMatch()) return;
  const int start = static_cast<int>(in.capturedLength());
  setFormat(0, start, coloured(QColor(80, 200, 80), true));
  const QString code = text.mid(start);
  // Matches count from the start of the code, so `start` is added back: in "In [3]: x = 57" the
  // prompt takes 8 characters and 57 sits at 4, hence position 12.
  for (auto it = numbers().globalMatch(code); it.hasNext();) {
    const auto m = it.next();
    setFormat(start + static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()),
              coloured(QColor(230, 200, 40), false));
  }
  for (auto it = keywords().globalMatch(code); it.hasNext();) {
    const auto m = it.next();
    setFormat(start + static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()),
              coloured(QColor(211, 54, 230), true));
  }
}

}  // namespace vitrel::gui::tabs::console
