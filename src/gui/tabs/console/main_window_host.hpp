#pragma once
// The main window as seen by `rarav`: the window's current structure, its
// bond table and rings, and the scene builder's show_rings, show_polyhedra and
// view_atoms followed by a repaint of the 3D view.
#include "gui/tabs/console/script_host.hpp"

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs::console {

class MainWindowHost : public ScriptHost {
 public:
  explicit MainWindowHost(WindowServices* window) : window_(window) {}

  std::shared_ptr<core::Atoms> atoms() const override;
  std::string file_path() const override;
  std::map<std::string, std::pair<double, double>> bond_table() const override;
  // The rings the session keeps for scripts, else those of the first computed
  // kind in the order Guttman, King, primitive.
  const std::vector<computation::Ring>* rings() const override;
  void show_rings(const std::vector<std::vector<int>>& rings) override;
  void show_polyhedra(const std::function<bool(double)>& predicate) override;
  void view_atoms(const std::optional<std::vector<int>>& indices, bool visible) override;

 private:
  void repaint();
  WindowServices* window_;
};

}  // namespace vitrel::gui::tabs::console
