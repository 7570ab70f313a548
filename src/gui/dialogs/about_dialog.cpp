/*
 * Fills a fixed-size box in the constructor from the parent's window title and icon, a description
 * and one grid row per author, whose mail link is passed on to the desktop's mail program.
 */
#include "gui/dialogs/about_dialog.hpp"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace vitrel::gui::dialogs {

AboutDialog::AboutDialog(QWidget* parent, const std::string& description, Authors authors)
    : QDialog(parent), description(description), authors(std::move(authors)) {
  // Title and icon come from the top-level window, even if the parent is a widget nested in it;
  // without a parent both stay empty.
  if (parent) {
    title = parent->window()->windowTitle();
    icon = parent->window()->windowIcon();
  }
  setWindowTitle(title);

  auto* layout = new QVBoxLayout(this);
  auto* title_label = new QLabel(QString("<h2>%1</h2>").arg(title), this);
  title_label->setAlignment(Qt::AlignCenter);
  layout->addWidget(title_label);

  auto* row = new QHBoxLayout;
  auto* icon_label = new QLabel(this);
  icon_label->setPixmap(icon.pixmap(128, 128));
  row->addWidget(icon_label);

  auto* column = new QVBoxLayout;
  column->addWidget(new QLabel(QString("<p>%1</p>").arg(QString::fromStdString(description)), this));
  column->addSpacing(5);
  column->addWidget(new QLabel(QString("<b>%1</b>").arg("Authors:"), this));
  auto* grid = new QGridLayout;
  grid->setContentsMargins(5, 0, 0, 0);
  int r = 0;
  // The constructor parameter of the same name has been moved from, so the loop must read the
  // member.
  for (const auto& [name, mail] : this->authors) {
    const QString address = QString::fromStdString(mail);
    grid->addWidget(new QLabel(QString::fromStdString(name), this), r, 0);
    auto* link = new QLabel(QString("<a href=\"mailto:%1\">%1</a>").arg(address), this);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // QLabel does not open links by itself by default; the address is captured by value because it
    // ends with the loop pass.
    connect(link, &QLabel::linkActivated, this,
            [address] { QDesktopServices::openUrl(QUrl(QString("mailto:%1").arg(address))); });
    grid->addWidget(link, r, 1);
    ++r;
  }
  column->addLayout(grid);
  row->addLayout(column);
  layout->addLayout(row);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // fixed size
}

}  // namespace vitrel::gui::dialogs
