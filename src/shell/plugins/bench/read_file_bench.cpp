// On demand, a micro-benchmark of the native half only: the fs plugin's read_file for a 50 MB
// file, called in-process, against `cat` of the same file in the same run. What the page sees
// (through the bridge, in the real window) is the "read" section of run_resource_bench.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "shell/core/app_handle.h"
#include "shell/plugins/plugins.h"
#include "support/fake_app.h"

namespace {

// Turns the plugin's asynchronous answer into a blocking wait for the benchmark. Each answer path
// calls finish, which stores a buffer under the mutex and wakes wait(). A JSON resolve or a
// rejection stores an empty buffer, so main's size check fails for it.
class WaitingResponder final : public shell::InvokeResponder {
 public:
  void resolve(shell::Json) override { finish({}); }
  void resolve_bytes(shell::Bytes bytes) override {
    // The bytes are moved to the heap so the ByteBuffer's release callback can own them and delete
    // them when the buffer is released.
    auto* owned = new shell::Bytes(std::move(bytes));
    finish(shell::ByteBuffer(owned->data(), owned->size(), [owned] { delete owned; }));
  }
  void resolve_buffer(shell::ByteBuffer buffer) override { finish(std::move(buffer)); }
  void reject(shell::Error error) override {
    std::fprintf(stderr, "read_file failed: %s\n", error.message.c_str());
    finish({});
  }
  // The predicate also covers finish having run before wait is entered, so the wait cannot miss
  // the answer.
  shell::ByteBuffer wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return done_; });
    return answer_;
  }

 private:
  void finish(shell::ByteBuffer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    done_ = true;
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  shell::ByteBuffer answer_;
};

// Elapsed seconds on the steady clock, as a fraction, so short reads keep their precision.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  // Decimal megabytes: 50,000,000 bytes, matching mb below, so 0.025 s is reported as 2000 MB/s.
  const std::size_t size = 50u * 1000 * 1000;
  auto path = std::filesystem::temp_directory_path() / "tavro-read-file-bench.bin";
  std::vector<char> data(size);
  // A fixed seed gives the same file contents on every run.
  std::mt19937 rng(7);
  for (auto& c : data) c = static_cast<char>(rng());
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  test_support::FakeApp app;
  // The path is allowed in the fake app's fs scope before read_file is asked for it.
  app.fs_scope().allow_path(path);
  auto fs = shell::plugins::make_fs_plugin();
  const int rounds = 5;
  double plugin_best = 1e9, cat_best = 1e9;
  // The path is single-quoted for the shell, and cat's output is thrown away so only its reading
  // is timed.
  const std::string cat = "cat '" + path.string() + "' > /dev/null";
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    // A failing cat ends the benchmark with status 1 and no figures.
    if (std::system(cat.c_str()) != 0) return 1;
    cat_best = std::min(cat_best, seconds_since(start));

    auto responder = std::make_shared<WaitingResponder>();
    // The call as the page's bridge would hand it over: the command, its path argument and an
    // origin, answered through this round's responder.
    shell::Invoke call{
        "plugin:fs|read_file", {{"path", path.string()}}, {"main", "tavro://localhost/", true}, {}, responder};
    start = std::chrono::steady_clock::now();
    fs->invoke(app, "read_file", call);
    shell::ByteBuffer got = responder->wait();
    plugin_best = std::min(plugin_best, seconds_since(start));
    // Every byte is compared with what was written, so a short, empty or wrong answer ends the run
    // with status 1.
    if (got.size() != size || std::memcmp(got.data(), data.data(), size) != 0) {
      std::fprintf(stderr, "read_file answered other bytes than the file's\n");
      return 1;
    }
  }
  std::filesystem::remove(path);
  const double mb = size / 1e6;
  // Each figure is the best of the rounds. A ratio above 1 means read_file beat cat; for example,
  // 0.05 s for cat and 0.04 s for the plugin gives 1.25.
  std::printf(
      "micro-benchmark, in-process plugin call (no bridge, no page): read_file: %.0f MB/s  cat: %.0f MB/s  "
      "ratio: %.2f; best of %d, 50 MB\n",
      mb / plugin_best, mb / cat_best, cat_best / plugin_best, rounds);
  return 0;
}
