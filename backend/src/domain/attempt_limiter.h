#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tavro::backend {

struct AttemptLimits {
  // Counts are forgotten once a key has gone this long without a new one.
  std::chrono::seconds window{600};
  // Failed sign-ins of one account that cost no wait; after them each attempt waits, the first
  // delay doubling with every further failure up to the longest.
  uint32_t free_failed_sign_ins = 5;
  // Long enough that one refusal is still in force for the next try a person makes at once.
  std::chrono::milliseconds first_delay{10'000};
  std::chrono::milliseconds longest_delay{60'000};
  uint32_t sign_ups_per_name = 10;
  uint32_t sign_ups_per_address = 100;
};

// Sign-in failures slow down guessing one account's password: past a few, each attempt must wait
// a delay that doubles per failure (capped), and a refused attempt is not counted. The delay
// is the account's alone, so failures under made-up names slow only those names, and the
// right password always gets through once the delay has passed. Sign-ups are counted in
// fixed windows, per name and per client address.
class AttemptLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  using Limits = AttemptLimits;
  enum class Kind { sign_in, sign_up };

  explicit AttemptLimiter(Limits limits = {}) : limits_(limits) {}

  // Whether an attempt may go ahead now. An account is named by its normalised address. A
  // sign-in let through while its account waits takes the account's one turn for that delay.
  bool allows(Kind kind, const std::string& account, const std::string& address, Clock::time_point now = Clock::now());
  // A sign-in that failed, or (for sign-ups) any attempt, counts.
  void count(Kind kind, const std::string& account, const std::string& address, Clock::time_point now = Clock::now());
  // A good sign-in clears its account's failures.
  void succeeded(const std::string& account);

 private:
  struct Window {
    Clock::time_point start;
    uint32_t count = 0;
  };
  struct Failures {
    Clock::time_point last;
    uint32_t count = 0;
    Clock::time_point next_turn;
  };
  using Table = std::unordered_map<std::string, Window>;
  bool under(Table& table, const std::string& key, uint32_t limit, Clock::time_point now);
  void add(Table& table, const std::string& key, Clock::time_point now);
  bool sign_in_allowed(const std::string& account, Clock::time_point now);
  void sign_in_failed(const std::string& account, Clock::time_point now);
  Clock::duration delay_after(uint32_t failures) const;

  Limits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, Failures> sign_in_failures_;
  Table sign_up_names_;
  Table sign_up_addresses_;
};

}  // namespace tavro::backend
