#pragma once
// The message from the now-playing command to the Discord worker, and the channel that carries it.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app {

struct PresenceUpdate {
  std::string title;
  std::string artist;
  std::string cover;
  bool is_playing = false;
};

namespace detail {
struct PresenceQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<PresenceUpdate> items;
  bool sender_alive = true;
  bool receiver_alive = true;
};
// Held by every copy of a sender; the channel closes when the last copy is gone.
struct SenderToken {
  explicit SenderToken(std::shared_ptr<PresenceQueue> q) : queue(std::move(q)) {}
  SenderToken(const SenderToken&) = delete;
  SenderToken& operator=(const SenderToken&) = delete;
  ~SenderToken();
  std::shared_ptr<PresenceQueue> queue;
};
}  // namespace detail

// Sending end of an unbounded channel; copies share the channel.
class PresenceSender {
 public:
  explicit PresenceSender(std::shared_ptr<detail::PresenceQueue> queue);
  // False when the receiving end is gone; the message is dropped.
  bool send(PresenceUpdate update) const;

 private:
  std::shared_ptr<detail::SenderToken> token_;
};

class PresenceReceiver {
 public:
  explicit PresenceReceiver(std::shared_ptr<detail::PresenceQueue> queue);
  PresenceReceiver(PresenceReceiver&&) = default;
  PresenceReceiver& operator=(PresenceReceiver&&) = default;
  ~PresenceReceiver();
  // Blocks for the next message; none once every sending end is gone and the queue is drained.
  std::optional<PresenceUpdate> recv();

 private:
  std::shared_ptr<detail::PresenceQueue> queue_;
};

struct PresenceChannel {
  PresenceSender sender;
  PresenceReceiver receiver;
};
PresenceChannel make_presence_channel();

}  // namespace app
