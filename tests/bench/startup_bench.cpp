// Start-up benchmark: from exec to the page's first render, for tavro and for a bare
// GTK + WebKit window loading a one-line page, in the same run on a private Xvfb. Also the
// median time to serve the page's script from the embedded table. Each pair runs the bare window
// and then tavro, and the figure is the median of the pairs' ratios.
//
//   tavro_startup_bench <tavro> <bare window> [runs]
// tavro must be a test build (the control socket tells when its page has rendered).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/page_assets.h"
#include "shell/protocols/app_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

pid_t spawn(const std::string& program, const std::vector<std::string>& env_extra, int stdout_fd) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& entry : env_extra) putenv(const_cast<char*>(entry.c_str()));
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(stdout_fd >= 0 ? stdout_fd : null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(50'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Reads one line from fd within the timeout.
bool read_line(int fd, std::string& buffer, std::string& line, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    std::size_t nl = buffer.find('\n');
    if (nl != std::string::npos) {
      line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return true;
    }
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) return false;
    char chunk[4096];
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

std::vector<std::string> session_env(const std::string& display, const std::string& dbus, const fs::path& home) {
  fs::create_directories(home / "data");
  fs::create_directories(home / "cache");
  fs::create_directories(home / "config");
  return {"DISPLAY=" + display,
          "DBUS_SESSION_BUS_ADDRESS=" + dbus,
          "HOME=" + home.string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "NO_AT_BRIDGE=1"};
}

double run_bare(const std::string& program, const std::vector<std::string>& env) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  auto start = Clock::now();
  pid_t pid = spawn(program, env, pipe_fds[1]);
  close(pipe_fds[1]);
  std::string buffer, line;
  bool ok = read_line(pipe_fds[0], buffer, line, 60'000) && line == "rendered";
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close(pipe_fds[0]);
  stop(pid);
  return ok ? ms : -1;
}

double run_tavro(const std::string& program, std::vector<std::string> env, const fs::path& socket_path) {
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  unlink(socket_path.c_str());
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) return -1;
  env.push_back("TAVRO_TEST_CONTROL=" + socket_path.string());

  auto start = Clock::now();
  pid_t pid = spawn(program, env, -1);
  double ms = -1;
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, 60'000) > 0) {
    int control = accept(listener, nullptr, nullptr);
    std::string buffer, line;
    bool ready = false;
    while (!ready && read_line(control, buffer, line, 60'000)) ready = line.find("page-ready") != std::string::npos;
    for (int id = 1; ready && id < 2000; ++id) {
      std::string request = "{\"id\":" + std::to_string(id) +
                            ",\"eval\":\"await new Promise((r) => requestAnimationFrame(r)); return "
                            "document.getElementById('root').children.length;\"}\n";
      if (write(control, request.data(), request.size()) < 0) break;
      if (!read_line(control, buffer, line, 30'000)) break;
      if (line.find("\"result\":0") == std::string::npos && line.find("\"result\"") != std::string::npos) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        break;
      }
    }
    close(control);
  }
  close(listener);
  stop(pid);
  return ms;
}

// The script served as the window's scheme handler serves it: from the cache, after its first
// request has decoded it. The first request is reported apart.
struct ServeTimes {
  double first_us = -1;
  double median_us = -1;
};

ServeTimes script_serve_times() {
  const auto& table = config::page_assets();
  std::string script;
  for (const auto& entry : table.entries()) {
    if (entry.path.starts_with("/assets/") && entry.path.ends_with(".js")) script = std::string(entry.path);
  }
  const auto expected = table.get(script);
  if (!expected) return {};
  shell::AssetCache cache(table);
  ServeTimes out;
  std::vector<double> times;
  for (int i = 0; i < 201; ++i) {
    auto start = Clock::now();
    auto response = shell::serve_asset_request(cache, script);
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (response.status != 200 || response.body.size() != expected->size() ||
        !std::equal(expected->begin(), expected->end(), response.body.data())) {
      return {};
    }
    if (i == 0)
      out.first_us = us;
    else
      times.push_back(us);
  }
  out.median_us = median(times);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <tavro> <bare window> [runs]\n", argv[0]);
    return 2;
  }
  const std::string tavro = argv[1], bare = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;

  fs::path root = fs::temp_directory_path() / ("tavro-bench-" + std::to_string(getpid()));
  fs::create_directories(root);

  // Private X server and D-Bus session.
  int display_pipe[2];
  if (pipe(display_pipe) != 0) return 1;
  pid_t xvfb = fork();
  if (xvfb == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    std::string fd = std::to_string(display_pipe[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(display_pipe[1]);
  std::string buffer, display;
  if (!read_line(display_pipe[0], buffer, display, 15'000)) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  display = ":" + display;
  std::string dbus_address;
  pid_t dbus_pid = 0;
  if (FILE* dbus = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r")) {
    char line[512];
    if (fgets(line, sizeof line, dbus)) dbus_address = std::string(line).substr(0, std::strlen(line) - 1);
    if (fgets(line, sizeof line, dbus)) dbus_pid = std::atoi(line);
    pclose(dbus);
  }

  // Each pairing once as both programs come (tavro turns compositing off on software GL, the bare
  // window keeps WebKit's default), and once with compositing off for both, the like-for-like one.
  struct Pairing {
    const char* name;
    std::vector<std::string> env;
    std::vector<double> bare_ms, tavro_ms;
  } pairings[] = {
      {"compositing as tavro chooses it (the bare window: WebKit's default)", {}, {}, {}},
      {"compositing off for both (WEBKIT_DISABLE_COMPOSITING_MODE=1)", {"WEBKIT_DISABLE_COMPOSITING_MODE=1"}, {}, {}}};
  int home = 0;
  for (Pairing& pairing : pairings) {
    for (int i = 0; i < runs; ++i, ++home) {
      auto env_for = [&](const char* kind) {
        auto env = session_env(display, dbus_address, root / (kind + std::to_string(home)));
        env.insert(env.end(), pairing.env.begin(), pairing.env.end());
        return env;
      };
      double b = run_bare(bare, env_for("bare-"));
      double t = run_tavro(tavro, env_for("tavro-"), root / "control.sock");
      if (b < 0 || t < 0) {
        std::fprintf(stderr, "run %d failed (bare %.0f, tavro %.0f)\n", i, b, t);
        continue;
      }
      pairing.bare_ms.push_back(b);
      pairing.tavro_ms.push_back(t);
    }
  }

  if (dbus_pid > 0) kill(dbus_pid, SIGTERM);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(root, ignored);

  bool any = false;
  for (const Pairing& pairing : pairings) {
    if (pairing.bare_ms.empty()) continue;
    any = true;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < pairing.bare_ms.size(); ++i) ratios.push_back(pairing.tavro_ms[i] / pairing.bare_ms[i]);
    std::printf("start-up to first render, %s, %zu pairs (each pair: bare, then tavro):\n", pairing.name,
                pairing.bare_ms.size());
    std::printf("  bare GTK + WebKit window, one-line page, median: %8.1f ms\n", median(pairing.bare_ms));
    std::printf("  tavro, embedded page rendered, median:          %8.1f ms\n", median(pairing.tavro_ms));
    std::printf("  median of per-pair ratios tavro / bare:          %8.2f (target <= 1.30)\n", median(ratios));
  }
  if (!any) return 1;
  ServeTimes serve = script_serve_times();
  if (serve.median_us < 0) {
    std::fprintf(stderr, "the cached script differs from the table's\n");
    return 1;
  }
  std::printf(
      "serving the page's script from the embedded table: first request %.0f us, then median of 200: %.1f us "
      "(target <= 5000 us)\n",
      serve.first_us, serve.median_us);
  return 0;
}
