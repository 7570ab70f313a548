#pragma once
// Colours of the console: input prompt bold green, output prompt bold red,
// Python keywords bold magenta and numbers yellow on input lines.
#include <QRegularExpression>
#include <QSyntaxHighlighter>

namespace vitrel::gui::tabs::console {

class ConsoleHighlighter : public QSyntaxHighlighter {
 public:
  explicit ConsoleHighlighter(QTextDocument* document);

  static const QRegularExpression& input_prompt();   // "In [3]: " or "   ...: "
  static const QRegularExpression& output_prompt();  // "Out[3]: "

 protected:
  void highlightBlock(const QString& text) override;
};

}  // namespace vitrel::gui::tabs::console
