/*
 * Builds the about box from the parent window's title and icon, the given description and authors,
 * and a block of build information. The constructor lays everything out once; `build_lines` is
 * static, so the same text can be had without a dialog.
 */
#include "gui/dialogs/about_dialog.hpp"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>
#include <QtGlobal>

#include <H5public.h>
#include <Eigen/Core>
#include <fmt/format.h>
#include <oneapi/tbb/version.h>
#include <vtkVersion.h>

#include "util/version.hpp"

namespace vitrel::gui::dialogs {

QStringList AboutDialog::build_lines() {
  unsigned h5_major = 0, h5_minor = 0, h5_release = 0;
  // HDF5 is asked at run time, so the line names the library actually loaded and not the headers
  // used for the build.
  H5get_libversion(&h5_major, &h5_minor, &h5_release);
  // FMT_VERSION packs three numbers into one: 100201 gives 100201 / 10000 = 10, 1002 % 100 = 2 and
  // 100201 % 100 = 1, so "10.2.1".
  const auto fmt_version = QString("%1.%2.%3").arg(FMT_VERSION / 10000).arg(FMT_VERSION / 100 % 100).arg(FMT_VERSION % 100);
  return {
      QString("VITREL %1 (%2 build)").arg(vitrel::version, VITREL_BUILD_TYPE),
      QString("MPI in vitrel-cli batch: %1").arg(VITREL_BUILD_MPI ? "yes" : "no"),
      QString("Sanitizers: %1").arg(VITREL_BUILD_SANITIZERS ? "address, undefined" : "none"),
      QString("Qt %1 (built with %2)").arg(qVersion(), QT_VERSION_STR),
      QString("VTK %1").arg(vtkVersion::GetVTKVersion()),
      QString("HDF5 %1.%2.%3").arg(h5_major).arg(h5_minor).arg(h5_release),
      QString("oneTBB %1").arg(TBB_runtime_version()),
      QString("Eigen %1.%2.%3").arg(EIGEN_WORLD_VERSION).arg(EIGEN_MAJOR_VERSION).arg(EIGEN_MINOR_VERSION),
      QString("fmt %1").arg(fmt_version),
  };
}

AboutDialog::AboutDialog(QWidget* parent, const std::string& description, Authors authors)
    : QDialog(parent), description(description), authors(std::move(authors)) {
  // Title and icon come from the top-level window, even when the parent is a widget deep inside
  // it. Without a parent both stay empty.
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
  // `this->` is needed: the parameter of the same name hides the member and was moved from in the
  // initializer list.
  for (const auto& [name, mail] : this->authors) {
    const QString address = QString::fromStdString(mail);
    grid->addWidget(new QLabel(QString::fromStdString(name), this), r, 0);
    auto* link = new QLabel(QString("<a href=\"mailto:%1\">%1</a>").arg(address), this);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // A QLabel does not open links by itself unless told to, so the click is handled here. The
    // address is captured by value because the loop variable is gone by the time of a click.
    connect(link, &QLabel::linkActivated, this,
            [address] { QDesktopServices::openUrl(QUrl(QString("mailto:%1").arg(address))); });
    grid->addWidget(link, r, 1);
    ++r;
  }
  column->addLayout(grid);
  column->addSpacing(5);
  column->addWidget(new QLabel(QString("<b>%1</b>").arg("Build:"), this));
  // The <br> tags make the label show rich text, one line per entry.
  auto* build = new QLabel(build_lines().join("<br>"), this);
  // The object name lets `findChild` locate this label.
  build->setObjectName("build_info");
  build->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(build);
  row->addLayout(column);
  layout->addLayout(row);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // fixed size
}

}  // namespace vitrel::gui::dialogs
