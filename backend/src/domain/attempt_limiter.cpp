#include "domain/attempt_limiter.h"

namespace tavro::backend {
namespace {

// Past this many keys, windows that have ended are dropped, so names an attacker makes up
// do not pile up.
constexpr size_t kPruneAbove = 4096;

}  // namespace

bool AttemptLimiter::under(Table& table, const std::string& key, uint32_t limit, Clock::time_point now) {
  const auto it = table.find(key);
  if (it == table.end()) return true;
  if (now - it->second.start >= limits_.window) {
    table.erase(it);
    return true;
  }
  return it->second.count < limit;
}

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

bool AttemptLimiter::allows(Kind kind, const std::string& account, const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (kind == Kind::sign_in) {
    return under(sign_in_accounts_, account, limits_.failed_sign_ins_per_account, now) &&
           under(sign_in_addresses_, address, limits_.failed_sign_ins_per_address, now);
  }
  return under(sign_up_accounts_, account, limits_.failed_sign_ins_per_account, now) &&
         under(sign_up_addresses_, address, limits_.sign_ups_per_address, now);
}

void AttemptLimiter::count(Kind kind, const std::string& account, const std::string& address, Clock::time_point now) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (kind == Kind::sign_in) {
    add(sign_in_accounts_, account, now);
    add(sign_in_addresses_, address, now);
  } else {
    add(sign_up_accounts_, account, now);
    add(sign_up_addresses_, address, now);
  }
}

void AttemptLimiter::succeeded(const std::string& account) {
  std::lock_guard<std::mutex> guard(mutex_);
  sign_in_accounts_.erase(account);
}

}  // namespace tavro::backend
