/*
 * Keeps the shown structure and turns the window's calls into Qt signals, which `subscribe`
 * connects to a page's or tab's handlers.
 */
#include "gui/current_structure.hpp"

namespace vitrel::gui {

void CurrentStructure::set(const SettingsResultsPtr& sr) {
  // Stored before the signal, so a handler calling `get()` already sees the new structure.
  current_ = sr;
  emit changed(current_);
}

void CurrentStructure::announce_update() { emit updated(current_); }

// `current_` stays as it is; only the subscribers are told.
void CurrentStructure::clear() { emit cleared(); }

void CurrentStructure::announce_stored(const std::string& group) { emit stored(group); }

void subscribe(CurrentStructure& current, QObject* receiver, StructureHandlers handlers) {
  if (handlers.changed) QObject::connect(&current, &CurrentStructure::changed, receiver, handlers.changed);
  if (handlers.updated) QObject::connect(&current, &CurrentStructure::updated, receiver, handlers.updated);
  if (handlers.cleared) QObject::connect(&current, &CurrentStructure::cleared, receiver, handlers.cleared);
}

}  // namespace vitrel::gui
