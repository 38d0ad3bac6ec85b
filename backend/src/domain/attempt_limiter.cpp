/*
 * Keeps in-memory attempt counts under one mutex. Sign-ups are limited per name and per client
 * address within a fixed window that starts at the first attempt. Sign-in failures are tracked per
 * account: after a set number of free failures, each further attempt must wait a delay that
 * doubles with every failure, up to a cap. Callers ask allows before doing costly work, count
 * afterwards, and call succeeded after a good sign-in. A table holding more than kPruneAbove
 * entries has its expired entries dropped on the next insert.
 */
#include "domain/attempt_limiter.h"

#include <algorithm>

namespace tavro::backend {
namespace {

// Past this many keys, entries whose time has passed are dropped, so names an attacker makes
// up do not pile up.
constexpr size_t kPruneAbove = 4096;

}  // namespace

// Only reads the count and never adds to it; an expired window is erased, so the next add starts a
// fresh one.
bool AttemptLimiter::under(Table& table, const std::string& key, uint32_t limit, Clock::time_point now) {
  const auto it = table.find(key);
  if (it == table.end()) return true;
  if (now - it->second.start >= limits_.window) {
    table.erase(it);
    return true;
  }
  return it->second.count < limit;
}

// The prune walks the whole table, but only once it holds more than kPruneAbove entries. An
// expired window is reset to start at now before counting.
void AttemptLimiter::add(Table& table, const std::string& key, Clock::time_point now) {
  if (table.size() > kPruneAbove) {
    for (auto it = table.begin(); it != table.end();) {
      it = now - it->second.start >= limits_.window ? table.erase(it) : std::next(it);
    }
  }
  auto [it, fresh] = table.try_emplace(key, Window{now, 0});
  if (!fresh && now - it->second.start >= limits_.window) it->second = Window{now, 0};
  ++it->second.count;
}

// For example, with free_failed_sign_ins 5 and first_delay 1 s, failures 5, 6 and 7 give 1, 2 and
// 4 s. Doublings stop at 30 so the shift stays in range, and longest_delay caps the result.
AttemptLimiter::Clock::duration AttemptLimiter::delay_after(uint32_t failures) const {
  if (failures < limits_.free_failed_sign_ins) return Clock::duration::zero();
  const uint32_t doublings = std::min<uint32_t>(failures - limits_.free_failed_sign_ins, 30);
  const auto delay = limits_.first_delay * (int64_t{1} << doublings);
  return std::min<Clock::duration>(delay, limits_.longest_delay);
}

bool AttemptLimiter::sign_in_allowed(const std::string& account, Clock::time_point now) {
  const auto it = sign_in_failures_.find(account);
  if (it == sign_in_failures_.end()) return true;
  Failures& f = it->second;
  // The window runs from the last failure, so every new failure extends how long the record is
  // kept.
  if (now - f.last >= limits_.window) {
    sign_in_failures_.erase(it);
    return true;
  }
  if (f.count < limits_.free_failed_sign_ins) return true;
  // Within a wait, every attempt is refused; the first one after it is let through and pushes
  // next_turn forward again.
  if (now < f.next_turn) return false;
  // Attempts that arrive together while the account waits get one hash check between them.
  f.next_turn = now + delay_after(f.count);
  return true;
}

void AttemptLimiter::sign_in_failed(const std::string& account, Clock::time_point now) {
  if (sign_in_failures_.size() > kPruneAbove) {
    for (auto it = sign_in_failures_.begin(); it != sign_in_failures_.end();) {
      const bool over = now - it->second.last >= limits_.window;
      it = over ? sign_in_failures_.erase(it) : std::next(it);
    }
  }
  auto [it, fresh] = sign_in_failures_.try_emplace(account, Failures{now, 0, now});
  Failures& f = it->second;
  // A record past its window starts over at a count of 0 before this failure is added.
  if (!fresh && now - f.last >= limits_.window) f = Failures{now, 0, now};
  f.last = now;
  ++f.count;
  f.next_turn = now + delay_after(f.count);
}

bool AttemptLimiter::allows(Kind kind, const std::string& account, const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (kind == Kind::sign_in) return sign_in_allowed(account, now);
  // Both limits must hold. The && skips the address check when the name check fails, so the
  // address table is left untouched in that case.
  return under(sign_up_names_, account, limits_.sign_ups_per_name, now) &&
         under(sign_up_addresses_, address, limits_.sign_ups_per_address, now);
}

void AttemptLimiter::count(Kind kind, const std::string& account, const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (kind == Kind::sign_in) {
    sign_in_failed(account, now);
  } else {
    add(sign_up_names_, account, now);
    add(sign_up_addresses_, address, now);
  }
}

// Clears only sign-in failures; sign-up counts for the name are not affected.
void AttemptLimiter::succeeded(const std::string& account) {
  std::lock_guard<std::mutex> guard(mutex_);
  sign_in_failures_.erase(account);
}

}  // namespace tavro::backend
