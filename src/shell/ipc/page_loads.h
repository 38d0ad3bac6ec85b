#pragma once
// Which document each window shows, and the token its bridge script holds. Every main-frame
// document (the first one, a reload, a navigation back to the app) is a new load: the token of
// the one before stops working, and a fresh one waits for the new document's bridge script,
// which asks for it before any other script of that document runs. Thread-safe.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct PageClaim {
  std::uint64_t load = 0;
  std::string token;
};

class PageLoads {
 public:
  // A new document has been committed in the window.
  std::uint64_t begin(const std::string& window_label);
  // Only the first ask of a load gets its token.
  std::optional<PageClaim> claim(std::string_view window_label);
  // The load a token belongs to, while it is the window's current one.
  std::optional<std::uint64_t> check(std::string_view window_label, std::string_view token) const;
  bool is_current(std::string_view window_label, std::uint64_t load) const;

 private:
  struct Entry {
    std::uint64_t load = 0;
    std::string token;
    bool claimed = false;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> windows_;
  std::uint64_t next_load_ = 1;
};

}  // namespace shell
