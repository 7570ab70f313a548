#pragma once
// What the console's scripting module `rarav` may ask of the window: the
// current structure, its bond table and rings, and three changes of the 3D
// view. The main window's adaptor implements it; the module knows nothing else.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vitrel::core {
class Atoms;
}
namespace vitrel::computation {
class Ring;
}

namespace vitrel::gui::tabs::console {

class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // Null while no structure is loaded.
  virtual std::shared_ptr<core::Atoms> atoms() const = 0;
  virtual std::string file_path() const = 0;
  // Pair "Si-O" -> (smallest, largest) bonded distance.
  virtual std::map<std::string, std::pair<double, double>> bond_table() const = 0;
  // The current ring list; null without ring results.
  virtual const std::vector<computation::Ring>* rings() const = 0;
  virtual void show_rings(const std::vector<std::vector<int>>& rings) = 0;
  virtual void show_polyhedra(const std::function<bool(double)>& predicate) = 0;
  virtual void view_atoms(const std::optional<std::vector<int>>& indices, bool visible) = 0;
};

// The host `rarav` talks to (one window's console at a time); null: none.
void set_script_host(ScriptHost* host);
ScriptHost* script_host();

}  // namespace vitrel::gui::tabs::console
