/*
 * Answers the scripting module by reading the window's shown structure afresh on each call, so the
 * next call sees a change of structure. No result is kept here; the window pointer is the only
 * state. The three view calls change the scene first and end in repaint(), since the picture has
 * to be drawn from the changed scene.
 */
#include "gui/tabs/console/main_window_host.hpp"

#include "computation/rings.hpp"
#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::console {

std::shared_ptr<core::Atoms> MainWindowHost::atoms() const {
  if (window_->loaded_structures().empty() || !window_->shown_structure()) return nullptr;
  return window_->shown_structure()->atoms;
}

// An empty string stands both for no structure and for a structure without a path.
std::string MainWindowHost::file_path() const {
  if (!window_->shown_structure()) return "";
  return window_->shown_structure()->filepath.value_or("");
}

std::map<std::string, std::pair<double, double>> MainWindowHost::bond_table() const {
  std::map<std::string, std::pair<double, double>> table;
  const auto& sr = window_->shown_structure();
  if (!sr) return table;
  // The presence of the drawing record decides, not its content: an empty one still hides the
  // structure's own bond lengths.
  if (sr->config_vis && sr->config_vis->bonds) {
    for (const auto& [pair, parameter] : sr->config_vis->bonds->elems_param)
      table[pair] = {parameter.minimum.value_or(0.0), parameter.maximum};
  } else if (sr->atoms && sr->atoms->bond_lengths) {
    // No drawing parameters yet: the structure's own bond lengths.
    for (const auto& entry : sr->atoms->bond_lengths->entries)
      table[entry.first + "-" + entry.second] = {0.0, entry.length};
  }
  return table;
}

const std::vector<computation::Ring>* MainWindowHost::rings() const {
  const auto& sr = window_->shown_structure();
  if (!sr || !sr->atoms) return nullptr;
  // A kept list wins even when it is empty. The session owns it, so the pointer must not outlive
  // those results.
  if (sr->ring.rings) return sr->ring.rings.get();
  for (const auto& driver : {sr->ring.guttman_ring, sr->ring.king_ring, sr->ring.primitive_ring})
    if (driver) return &driver->rings;
  return nullptr;
}

void MainWindowHost::show_rings(const std::vector<std::vector<int>>& rings) {
  window_->scene()->show_rings(rings);
  repaint();
}

void MainWindowHost::show_polyhedra(const std::function<bool(double)>& predicate) {
  window_->scene()->show_polyhedra(predicate);
  repaint();
}

void MainWindowHost::view_atoms(const std::optional<std::vector<int>>& indices, bool visible) {
  window_->scene()->view_atoms(indices, visible);
  repaint();
}

void MainWindowHost::repaint() {
  window_->render_view();
}

}  // namespace vitrel::gui::tabs::console
