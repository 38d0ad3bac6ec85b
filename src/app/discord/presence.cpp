/*
 * A blocking channel over one shared queue, guarded by its mutex, with a condition variable for
 * waiters. Copies of a sender share one token, so the queue marks the senders gone only when the
 * last token is destroyed. recv then drains what is left and returns empty. A destroyed receiver
 * clears the queue, and later sends return false.
 */
#include "app/discord/presence.h"

namespace app {

detail::SenderToken::~SenderToken() {
  {
    std::lock_guard lock(queue->mutex);
    queue->sender_alive = false;
  }
  // The notify comes after unlocking, so a recv blocked in wait wakes to see sender_alive false.
  queue->ready.notify_all();
}

PresenceSender::PresenceSender(std::shared_ptr<detail::PresenceQueue> queue)
    : token_(std::make_shared<detail::SenderToken>(std::move(queue))) {}

bool PresenceSender::send(PresenceUpdate update) const {
  auto& queue = token_->queue;
  {
    std::lock_guard lock(queue->mutex);
    if (!queue->receiver_alive) return false;
    queue->items.push_back(std::move(update));
  }
  queue->ready.notify_one();
  return true;
}

PresenceReceiver::PresenceReceiver(std::shared_ptr<detail::PresenceQueue> queue) : queue_(std::move(queue)) {}

PresenceReceiver::~PresenceReceiver() {
  // A moved-from receiver holds no queue and touches nothing.
  if (!queue_) return;
  std::lock_guard lock(queue_->mutex);
  queue_->receiver_alive = false;
  queue_->items.clear();
}

std::optional<PresenceUpdate> PresenceReceiver::recv() {
  std::unique_lock lock(queue_->mutex);
  queue_->ready.wait(lock, [&] { return !queue_->items.empty() || !queue_->sender_alive; });
  if (queue_->items.empty()) return std::nullopt;
  PresenceUpdate next = std::move(queue_->items.front());
  queue_->items.pop_front();
  return next;
}

PresenceChannel make_presence_channel() {
  auto queue = std::make_shared<detail::PresenceQueue>();
  return PresenceChannel{PresenceSender(queue), PresenceReceiver(queue)};
}

}  // namespace app
