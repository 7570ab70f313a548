/*
 * Turns log messages into coloured HTML lines at the end of a read-only text area. The dock's
 * append_log may be called from other threads and only queues the line; the tab's append_log then
 * formats and inserts it on the GUI thread. The class names returned by level_style must match
 * those in the style sheet set by the LogTab constructor.
 */
#include "gui/tabs/log_tab.hpp"

#include <QDateTime>
#include <QMetaObject>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "util/messages.hpp"

namespace vitrel::gui::tabs::log {

namespace msg = util::messages;

LevelStyle level_style(int level) {
  switch (level) {
    case msg::LEVEL_INFO: return {"info", "INFO"};
    case 0:
    case msg::LEVEL_WARNING: return {"warning", "WARNING"};
    case msg::LEVEL_ERROR: return {"error", "ERROR"};
    case msg::LEVEL_DEBUG: return {"default", "DEBUG"};
    default: return {"default", QString("LEVEL %1").arg(level)};
  }
}

LogTab::LogTab(QWidget* parent) : QWidget(parent), log_area(new QTextEdit(this)) {
  log_area->setReadOnly(true);
  // Qt applies the default style sheet to HTML inserted afterwards, so it has to be set before the
  // first line arrives.
  log_area->document()->setDefaultStyleSheet(
      ".default {color: #909090; font-weight: bold;}"
      ".info {color: blue; font-weight: bold;}"
      ".warning {color: #DAA520; font-weight: bold;}"
      ".error {color: red; font-weight: bold;}");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(log_area);
}

void LogTab::append_log(const QString& message, int level) {
  const auto style = level_style(level);
  const QString time = QDateTime::currentDateTime().toString("MM/dd/yy, HH:mm");
  // All four values are filled in by one arg call, so a "%1" inside the message stays as it is.
  // The message is read as HTML, and markup in it takes effect.
  const QString html = QString("<div><span class=\"%1\">%2</span> <span class=\"default\">(%3)</span>: "
                               "<span>%4</span></div><br />")
                           .arg(style.css_class, style.word, time, message);
  // Always at the end, wherever the user clicked or selected in the log.
  QTextCursor end(log_area->document());
  end.movePosition(QTextCursor::End);
  end.insertHtml(html);
  // Moving the widget's own cursor scrolls the newest line into view and drops a selection the
  // user had made.
  log_area->moveCursor(QTextCursor::End);
}

LogTabDock::LogTabDock(QWidget* parent, WindowServices* main_window)
    : TabDock("Log", parent, main_window), log_tab(new LogTab(this)) {
  setWidget(log_tab);
}

void LogTabDock::append_log(const std::string& message, int level) {
  // Converted before queueing, so the queued call owns its text and does not depend on the
  // caller's string.
  const QString text = QString::fromStdString(message);
  QMetaObject::invokeMethod(log_tab, [tab = log_tab, text, level] { tab->append_log(text, level); },
                            Qt::QueuedConnection);
}

}  // namespace vitrel::gui::tabs::log
