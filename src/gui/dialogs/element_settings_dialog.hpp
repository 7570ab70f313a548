#pragma once
// Asks for one element symbol per atom type of an RMC cfg file, typed or
// picked from the periodic table, and whether to store them in the ".elm" file.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <string>
#include <utility>
#include <vector>

namespace vitrel::gui::dialogs {

// Type table: row headers are the type labels; columns "Symbol" (editable)
// and "Number" (atom count). Tab and Shift+Tab do nothing inside it.
class ElementTableWidget : public QTableWidget {
 public:
  ElementTableWidget(const std::vector<std::pair<QString, int>>& types, QWidget* parent);

  int selected_row = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
};

class ElementSettingsDialog : public QDialog {
 public:
  // Type labels with their atom counts, in type order; `prompt` is the line
  // above the table.
  ElementSettingsDialog(const std::vector<std::pair<QString, int>>& types, QWidget* parent = nullptr,
                        const QString& prompt = "Select elements in RMC cfg");

  ElementTableWidget* table;
  QPushButton* periodic_button;
  QCheckBox* save_check;
  QPushButton* ok_button;
  QLabel* problem_label;  // why Ok was refused; hidden until then

  // Ok closes the dialog only when every type names a known element;
  // otherwise the dialog stays, saying which type is wrong.
  void accept() override;
  // A line above Ok, e.g. why the element file was not used.
  void show_problem(const QString& text);

  // The "Symbol" texts in row order, trimmed, known symbols in their standard
  // capitalisation ("" where nothing was entered).
  std::vector<std::string> symbols() const;
  bool is_savefile() const { return save_check->isChecked(); }
  // Sets the selected row's symbol from the periodic table dialog.
  void open_periodic_table();
};

}  // namespace vitrel::gui::dialogs
