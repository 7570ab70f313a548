#pragma once
// "Suggest from g(r)": for each element pair the first minimum after the first
// peak of its partial g(r), shown beside the covalent default. "Copy to table"
// writes the suggestions into the Bond page's Max cells; the bonds change only
// when the page is applied.
#include <QDialog>

#include <vector>

#include "computation/bond_suggestion.hpp"

class QPushButton;
class QTableWidget;

namespace vitrel::gui::tabs::edit {

class BondsWidget;

// A first peak within 30 % of the covalent length is taken for the bonded
// shell; a farther one (O-O or Si-Si in silica) for second neighbours.
bool first_shell_is_bonded(const computation::BondSuggestion& suggestion);

class BondSuggestionDialog : public QDialog {
 public:
  BondSuggestionDialog(QWidget* parent, BondsWidget& page);

  QTableWidget* table;  // "Pair" (ticked: copied), "Covalent", "Suggested"
  QPushButton* copy_button;
  QPushButton* close_button;
  std::vector<computation::BondSuggestion> suggestions;

  // Computes (off the GUI thread) and fills the table; false when cancelled or failed.
  bool calculate();
  // The suggested lengths of the ticked pairs into the page's rows (ticking
  // their Bond box); other rows stay.
  void copy_to_table();

 private:
  BondsWidget& page_;
};

}  // namespace vitrel::gui::tabs::edit
