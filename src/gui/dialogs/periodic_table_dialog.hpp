#pragma once
// A periodic table of coloured element buttons from which one element is chosen.
#include <QDialog>
#include <QPushButton>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "gui/dialogs/element_data.hpp"

namespace vitrel::gui::dialogs {

class ElementButton : public QPushButton {
 public:
  ElementButton(const Element& element, QWidget* parent);

  int number;  // atomic number + 100
  QString symbol;
  QColor color;
  bool is_check = false;
  int width = 40, height = 40;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class PeriodicWidget : public QWidget {
 public:
  explicit PeriodicWidget(QWidget* parent);

  std::vector<ElementButton*> buttons;  // index: atomic number - 1
  int selected = -1;

 private:
  void on_clicked(int index, bool checked);
};

class PeriodicTableDialog : public QDialog {
 public:
  explicit PeriodicTableDialog(QWidget* parent = nullptr);

  PeriodicWidget* periodic_widget;
  QPushButton* ok_button;

  // The chosen element's symbol; absent when none was chosen.
  std::optional<std::string> selected_symbol() const;
};

}  // namespace vitrel::gui::dialogs
