#pragma once
// Listeners of the pages' events: event name -> {event id, window label, handler id}.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct EventListener {
  std::string event;
  std::uint32_t id = 0;
  std::string window_label;
  std::uint32_t handler = 0;
};

class EventRegistry {
 public:
  std::uint32_t listen(std::string event, std::string window_label, std::uint32_t handler);
  void unlisten(std::string_view event, std::uint32_t id);
  std::vector<EventListener> listeners_of(std::string_view event) const;

 private:
  mutable std::mutex mutex_;
  std::vector<EventListener> listeners_;
  std::uint32_t next_id_ = 1;
};

// Letters, digits, '-', '/', ':' and '_'; not empty.
bool is_valid_event_name(std::string_view name);

}  // namespace shell
