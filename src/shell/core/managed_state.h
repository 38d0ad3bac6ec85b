#pragma once
// Managed states: values the shell keeps for the program between calls, each behind
// a lock that stays broken for good once a holder fails (throws) inside it.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace shell {

template <class T>
class BreakableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), entered_(other.entered_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      // Unwinding out of the locked section means the holder failed in it.
      if (std::uncaught_exceptions() > entered_) owner_->broken_.store(true);
      owner_->mutex_.unlock();
    }

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class BreakableMutex;
    explicit Guard(BreakableMutex* owner) : owner_(owner), entered_(std::uncaught_exceptions()) {}
    BreakableMutex* owner_;
    int entered_;
  };

  struct Locked {
    Guard guard;
    bool broken;  // an earlier holder failed inside; the value may be half-changed
  };

  BreakableMutex() = default;
  explicit BreakableMutex(T value) : value_(std::move(value)) {}

  Locked lock() {
    mutex_.lock();
    return Locked{Guard(this), broken_.load()};
  }

  bool is_broken() const { return broken_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
  T value_{};
};

// The table of managed states, keyed by type. Filled before the shell runs, read-only after.
class StateTable {
 public:
  // False when a state of this type is already managed.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  template <class T>
  T* get() const {
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace shell
