#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tavro::backend {

struct AttemptLimits {
  std::chrono::seconds window{600};
  uint32_t failed_sign_ins_per_account = 10;
  uint32_t failed_sign_ins_per_address = 30;
  uint32_t sign_ups_per_address = 100;
};

// Fixed-window counters of sign-in and sign-up attempts, per account and per client address:
// once a key has used up its window, attempts under it are refused until the window ends.
class AttemptLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  using Limits = AttemptLimits;
  enum class Kind { sign_in, sign_up };

  explicit AttemptLimiter(Limits limits = {}) : limits_(limits) {}

  // Whether an attempt may go ahead now. An account is named by its normalised address.
  bool allows(Kind kind, const std::string& account, const std::string& address, Clock::time_point now = Clock::now());
  // A sign-in that failed, or (for sign-ups) any attempt, counts against the window.
  void count(Kind kind, const std::string& account, const std::string& address, Clock::time_point now = Clock::now());
  // A good sign-in clears its account's failures; the address keeps its count.
  void succeeded(const std::string& account);

 private:
  struct Window {
    Clock::time_point start;
    uint32_t count = 0;
  };
  using Table = std::unordered_map<std::string, Window>;
  bool under(Table& table, const std::string& key, uint32_t limit, Clock::time_point now);
  void add(Table& table, const std::string& key, Clock::time_point now);

  Limits limits_;
  std::mutex mutex_;
  Table sign_in_accounts_;
  Table sign_in_addresses_;
  Table sign_up_accounts_;
  Table sign_up_addresses_;
};

}  // namespace tavro::backend
