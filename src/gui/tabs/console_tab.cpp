#include "gui/tabs/console_tab.hpp"

#include <QFile>
#include <QVBoxLayout>

#include <stdexcept>

#include "gui/tabs/console/console_widget.hpp"
#include "gui/tabs/console/main_window_host.hpp"

// The resource lives in a static library: its registration must be asked for.
static void init_console_resources() { Q_INIT_RESOURCE(console); }

namespace vitrel::gui::tabs::console {

ConsoleTab::ConsoleTab(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window_(main_window), host_(std::make_unique<MainWindowHost>(main_window)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

ConsoleTab::~ConsoleTab() {
  if (script_host() == host_.get()) set_script_host(nullptr);
}

ConsoleWidget* ConsoleTab::console() {
  if (console_ == nullptr) {
    init_console_resources();
    QFile source(":/console/rarav.py");
    if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error("The rarav module is missing from the program.");
    console_ = new ConsoleWidget(this, source.readAll().toStdString());
    layout()->addWidget(console_);
  }
  // The window whose console is used is the one rarav works on.
  set_script_host(host_.get());
  return console_;
}

void ConsoleTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  console()->setFocus();
}

}  // namespace vitrel::gui::tabs::console
