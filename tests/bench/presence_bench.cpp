// Floods the presence command at a Discord double that reads slowly and prints the
// command's call latency next to that of a no-op command measured in the same run.
// The command only enqueues, so the two should stay close whatever Discord does.
//
//   presence_bench [calls=10000] [read-delay-us=200]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/discord/worker.h"
#include "support/discord_double.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double median_ns;
  double max_ns;
};

Figures figures(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int read_delay_us = argc > 2 ? std::atoi(argv[2]) : 200;

  char pattern[] = "/tmp/tavro-presence-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::filesystem::path dir = pattern;
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

  int received = 0;
  {
    test_support::DiscordDouble discord(dir / "discord-ipc-0", {test_support::DiscordDoubleOptions::Reply::Ready,
                                                                std::chrono::microseconds(read_delay_us)});
    app::DiscordState presence;
    *presence.slot.lock().guard = app::start_discord_worker();
    app::MediaControlsState no_controls;  // empty slot: the command returns at once

    std::vector<double> presence_ns, noop_ns;
    presence_ns.reserve(calls);
    noop_ns.reserve(calls);
    const std::string cover = "https://cdn.test/storage/v1/object/public/Zarvik-music/covers/cover.png";
    for (int i = 0; i < calls; ++i) {
      // Interleaved so both see the same machine load.
      auto t0 = Clock::now();
      app::update_now_playing(no_controls, "Dal " + std::to_string(i), "Ákos", i % 2 == 0);
      auto t1 = Clock::now();
      app::update_discord_presence(presence, "Dal " + std::to_string(i), "Ákos", cover, i % 2 == 0);
      auto t2 = Clock::now();
      noop_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
      presence_ns.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    Figures p = figures(presence_ns), n = figures(noop_ns);
    received = static_cast<int>(discord.frames().size());
    std::printf("calls: %d, Discord double read delay: %d us\n", calls, read_delay_us);
    std::printf("no-op command:           median %8.0f ns   max %10.0f ns\n", n.median_ns, n.max_ns);
    std::printf("update_discord_presence: median %8.0f ns   max %10.0f ns\n", p.median_ns, p.max_ns);
    std::printf("ratio (median): %.2f  (target: within 1.20)\n", p.median_ns / n.median_ns);
    std::printf("frames the double had read when the flood ended: %d of %d\n", received, calls + 1);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
