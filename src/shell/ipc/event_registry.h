#pragma once
// Listeners of the pages' events: event name -> {event id, page load, handler id}.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app_handle.h"

namespace shell {

struct EventListener {
  std::string event;
  std::uint32_t id = 0;
  PageRef page;
  std::uint32_t handler = 0;
};

class EventRegistry {
 public:
  std::uint32_t listen(std::string event, PageRef page, std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t id);
  // A window shows a new document: the old one's listeners go with it.
  void forget_window(std::string_view window_label);
  std::vector<EventListener> listeners_of(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::vector<EventListener> listeners_;
  std::uint32_t next_id_ = 1;
};

// Letters, digits, '-', '/', ':' and '_'; not empty.
bool is_valid_event_name(std::string_view name);

}  // namespace shell
