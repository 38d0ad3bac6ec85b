#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavro::backend {

// A fixed set of threads taking jobs in arrival order. Each thread runs on_start first (its
// name, its priority).
template <class Job>
class WorkerPool {
 public:
  WorkerPool(size_t threads, std::function<void(Job)> work, std::function<void()> on_start = {})
      : work_(std::move(work)) {
    for (size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this, on_start] {
        if (on_start) on_start();
        loop();
      });
    }
  }
  ~WorkerPool() { stop(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(Job job) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      queue_.push_back(std::move(job));
    }
    ready_.notify_one();
  }
  // Queues the job unless `limit` jobs already wait; false when it was not queued.
  bool try_submit(Job job, size_t limit) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stopping_ || queue_.size() >= limit) return false;
      queue_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
  }
  // Jobs queued and not yet taken by a thread.
  size_t waiting() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return queue_.size();
  }
  // Finishes the jobs already running; queued ones are dropped.
  void stop() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (stopping_) return;
      stopping_ = true;
      queue_.clear();
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  void loop() {
    while (true) {
      Job job;
      {
        std::unique_lock<std::mutex> guard(mutex_);
        ready_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      work_(std::move(job));
    }
  }

  std::function<void(Job)> work_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tavro::backend
