/*
 * Keeps, under one mutex, the listeners that pages register for named events. Each listen takes
 * the next id from a counter that starts at 1, so an id is never 0. Removal goes by event and id,
 * or by window label when the window's document is replaced. Readers get a copy, so they can
 * deliver events outside the lock.
 */
#include "shell/ipc/event_registry.h"

#include <algorithm>

namespace shell {

std::uint32_t EventRegistry::listen(std::string event, PageRef page, std::uint32_t handler) {
  std::lock_guard lock(mutex_);
  std::uint32_t id = next_id_++;
  listeners_.push_back(EventListener{std::move(event), id, std::move(page), handler});
  return id;
}

void EventRegistry::forget_window(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const EventListener& l) { return l.page.window_label == window_label; });
}

void EventRegistry::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  // Both the id and the event name must match, so an id given with the wrong event removes
  // nothing.
  std::erase_if(listeners_, [&](const EventListener& l) { return l.id == id && l.event == event; });
}

std::vector<EventListener> EventRegistry::listeners_of(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<EventListener> out;
  std::copy_if(listeners_.begin(), listeners_.end(), std::back_inserter(out),
               [&](const EventListener& l) { return l.event == event; });
  return out;
}

bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

}  // namespace shell
