/*
 * Tracks, for each window label, the current load number and a 64-hex-digit token that only the
 * first claim of that load receives. Begin replaces the entry, so the older token and load number
 * stop matching at once. Load numbers come from one counter shared by all windows and start at 1,
 * so 0 never names a load.
 */
#include "shell/ipc/page_loads.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "shell/core/fatal.h"

namespace shell {

namespace {

std::string random_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  // Loops until all 32 bytes are filled, because getrandom may return fewer than asked or be
  // interrupted; any other failure ends the program.
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      fatal("the system's random source failed");
    }
    filled += static_cast<std::size_t>(got);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool same(std::string_view a, std::string_view b) {
  // Examines every byte even after a mismatch, so the time taken does not depend on where the
  // first difference lies.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::uint64_t PageLoads::begin(const std::string& window_label) {
  std::string token = random_token();
  std::lock_guard lock(mutex_);
  Entry& entry = windows_[window_label];
  entry = Entry{next_load_++, std::move(token), false};
  return entry.load;
}

std::optional<PageClaim> PageLoads::claim(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window_label);
  if (it == windows_.end() || it->second.claimed) return std::nullopt;
  it->second.claimed = true;
  return PageClaim{it->second.load, it->second.token};
}

std::optional<std::uint64_t> PageLoads::check(std::string_view window_label, std::string_view token) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window_label);
  // An unclaimed load accepts no token, so nothing is valid before the bridge script has asked.
  if (it == windows_.end() || !it->second.claimed || !same(it->second.token, token)) return std::nullopt;
  return it->second.load;
}

bool PageLoads::is_current(std::string_view window_label, std::uint64_t load) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window_label);
  return it != windows_.end() && load != 0 && it->second.load == load;
}

}  // namespace shell
