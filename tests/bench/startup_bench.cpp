// Start-up benchmark, on a private Xvfb and D-Bus session: from exec to the first frame of tavro's
// sign-in form, and to the first frame of a one-line page in a bare GTK + WebKit window. Which
// side starts first alternates from pair to pair, and the figure is the median of the pairs'
// ratios (with min and max). The pairs run with both sides compositing as tavro chooses (the bare
// window runs tavro's own probe), then with both asked through WebKit's environment variables to
// run the other way (where tavro turns compositing off, its choice stands over the variable); each
// side's mode is the one its page reports. Then serving the page's script through the web view's
// scheme, beside the bare window's own scheme serving the same bytes.
//
//   tavro_startup_bench <tavro> <bare window> [runs]
// tavro must be a test build (its control socket runs the page's probes).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

std::string spread(const std::vector<double>& values) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f (min %.2f, max %.2f)", median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
  return text;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// stdin_fd and stdout_fd of -1 are /dev/null; standard error goes to `stderr_path`.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env_extra,
            int stdin_fd, int stdout_fd, const fs::path& stderr_path) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& entry : env_extra) putenv(const_cast<char*>(entry.c_str()));
    int null_fd = open("/dev/null", O_RDWR);
    int err_fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(stdin_fd >= 0 ? stdin_fd : null_fd, STDIN_FILENO);
    dup2(stdout_fd >= 0 ? stdout_fd : null_fd, STDOUT_FILENO);
    dup2(err_fd >= 0 ? err_fd : null_fd, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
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

// The lines of one descriptor.
struct LineReader {
  int fd = -1;
  std::string buffer;

  bool next(std::string& line, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
      std::size_t nl = buffer.find('\n');
      if (nl != std::string::npos) {
        line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return true;
      }
      int left =
          static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char chunk[4096];
      ssize_t got = read(fd, chunk, sizeof chunk);
      if (got <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
  }
};

bool write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// The end of what a side wrote to standard error, for the report of a failed run.
std::string tail_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
  return text;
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

// How both sides composite in one set of pairs.
struct Mode {
  std::string name;
  std::string bare_option;  // the bare window's --compositing
  std::vector<std::string> env;
};

// What a body run in a page answered: its value (a string's text, or a number as text), or why not.
struct Answer {
  bool ok = false;
  std::string text;
};

std::string text_of(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

struct Started {
  double ms = -1;
  std::string compositing;
  std::string failure;  // with ms < 0
};

// The page's compositing as 3D transforms see it: they match only in a view that composites.
constexpr const char* kCompositingAnswer = "return matchMedia('(-webkit-transform-3d)').matches ? 'on' : 'off';";

class BareSide {
 public:
  explicit BareSide(fs::path log) : log_(std::move(log)) {}

  // With a `scheme_file`, bodies can be run in the page, and the file is served at bench://localhost/file.
  Started start(const std::string& program, const Mode& mode, const std::vector<std::string>& env,
                const std::string& scheme_file = {}) {
    std::vector<std::string> args{"--stay", "--compositing", mode.bare_option};
    int in_fds[2] = {-1, -1};
    if (!scheme_file.empty()) {
      args.insert(args.end(), {"--eval-stdin", "--scheme-file", scheme_file});
      if (pipe(in_fds) != 0) return {-1, {}, "no pipe"};
    }
    int out_fds[2];
    if (pipe(out_fds) != 0) return {-1, {}, "no pipe"};
    auto start = Clock::now();
    pid_ = spawn(program, args, env, in_fds[0], out_fds[1], log_);
    close(out_fds[1]);
    if (in_fds[0] >= 0) close(in_fds[0]);
    input_ = in_fds[1];
    output_.fd = out_fds[0];
    std::string line;
    const std::string prefix = "rendered compositing=";
    if (!output_.next(line, 60'000)) return {-1, {}, "no line within 60 s; standard error: " + tail_of(log_)};
    if (!line.starts_with(prefix)) return {-1, {}, "it printed \"" + line + "\"; standard error: " + tail_of(log_)};
    return {ms_since(start), line.substr(prefix.size()), {}};
  }

  // Runs an async function body (one line, no double quotes) in the page.
  Answer eval(const std::string& body, int timeout_ms) {
    if (input_ < 0 || !write_all(input_, body + "\n")) return {false, "cannot write to the bare window"};
    std::string line;
    if (!output_.next(line, timeout_ms)) return {false, "no answer; standard error: " + tail_of(log_)};
    if (line.starts_with("result ")) return {true, text_of(nlohmann::json::parse(line.substr(7), nullptr, false))};
    return {false, line};
  }

  ~BareSide() {
    if (pid_ > 0) stop(pid_);
    if (input_ >= 0) close(input_);
    if (output_.fd >= 0) close(output_.fd);
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
  int input_ = -1;
  LineReader output_;
};

class TavroSide {
 public:
  TavroSide(fs::path socket_path, fs::path log) : socket_path_(std::move(socket_path)), log_(std::move(log)) {}

  // Up to the first frame that holds the sign-in form.
  Started start(const std::string& program, std::vector<std::string> env) {
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path_.c_str());
    unlink(socket_path_.c_str());
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0) {
      return {-1, {}, "cannot listen on " + socket_path_.string()};
    }
    env.push_back("TAVRO_TEST_CONTROL=" + socket_path_.string());
    // The page checks for updates a few seconds after it shows; keep that on loopback.
    env.push_back("TAVRO_TEST_UPDATER_ENDPOINT=http://127.0.0.1:9/latest.json");

    auto start = Clock::now();
    pid_ = spawn(program, {}, env, -1, -1, log_);
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 60'000) <= 0) return {-1, {}, "no control connection; standard error: " + tail_of(log_)};
    control_.fd = accept(listener_, nullptr, nullptr);
    bool ready = false;
    for (std::string line; !ready && control_.next(line, 60'000);) {
      auto message = nlohmann::json::parse(line, nullptr, false);
      ready = message.is_object() && message.value("event", "") == "page-ready";
    }
    if (!ready) return {-1, {}, "no page-ready; standard error: " + tail_of(log_)};
    // A frame is drawn after the form is in the document, as the bare window answers after one.
    Answer mode = eval(std::string("do await new Promise((r) => requestAnimationFrame(r));"
                                   " while (!document.querySelector('.login-screen #username')); ") +
                           kCompositingAnswer,
                       60'000);
    if (!mode.ok) return {-1, {}, mode.text};
    return {ms_since(start), mode.text, {}};
  }

  // Runs an async function body in the page through the control socket.
  Answer eval(const std::string& body, int timeout_ms) {
    const int id = ++last_id_;
    if (!write_all(control_.fd, nlohmann::json{{"id", id}, {"eval", body}}.dump() + "\n")) {
      return {false, "cannot write to the control socket"};
    }
    for (std::string line; control_.next(line, timeout_ms);) {
      auto message = nlohmann::json::parse(line, nullptr, false);
      if (!message.is_object() || message.value("id", 0) != id) continue;  // an event
      if (message.contains("error")) return {false, text_of(message["error"])};
      return {true, text_of(message.value("result", nlohmann::json()))};
    }
    return {false, "no answer; standard error: " + tail_of(log_)};
  }

  ~TavroSide() {
    if (pid_ > 0) stop(pid_);
    if (control_.fd >= 0) close(control_.fd);
    if (listener_ >= 0) close(listener_);
  }

 private:
  fs::path socket_path_;
  fs::path log_;
  pid_t pid_ = -1;
  int listener_ = -1;
  LineReader control_;
  int last_id_ = 0;
};

struct Pairs {
  std::vector<double> bare_ms, tavro_ms, ratios;
  std::vector<std::string> bare_modes, tavro_modes;
};

std::string modes_seen(const std::vector<std::string>& modes) {
  int on = static_cast<int>(std::count(modes.begin(), modes.end(), "on"));
  int off = static_cast<int>(modes.size()) - on;
  if (on == 0) return "off";
  if (off == 0) return "on";
  return "on in " + std::to_string(on) + ", off in " + std::to_string(off);
}

// The hash the page computes over the bytes it fetched: 32-bit words, little-endian.
std::uint32_t word_sum(const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t h = 0;
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    std::uint32_t word = bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 8 * 2) | (std::uint32_t{bytes[i + 3]} << 24);
    h = h * 31 + word;
  }
  return h;
}

// A body that fetches `url` `count` times from the scheme, past every cache, and answers the
// mean time of one request in microseconds; every answer's bytes are checked after the clock.
std::string timed_fetches(const std::string& url, int count, std::size_t length, std::uint32_t sum) {
  return "const sum = (b) => { const w = new Uint32Array(b.buffer, b.byteOffset, b.byteLength >>> 2); let h = 0;"
         " for (let i = 0; i < w.length; i++) h = (Math.imul(h, 31) + w[i]) >>> 0; return h; };"
         " const answers = []; const start = performance.now();"
         " for (let i = 0; i < " +
         std::to_string(count) + "; i++) { const r = await fetch(" + url +
         ", { cache: 'no-store' }); if (r.status !== 200) throw new Error('status ' + r.status);"
         " answers.push(new Uint8Array(await r.arrayBuffer())); }"
         " const us = (performance.now() - start) * 1000 / " +
         std::to_string(count) +
         ";"
         " for (const b of answers) if (b.length !== " +
         std::to_string(length) + " || sum(b) !== " + std::to_string(sum) +
         ") throw new Error('other bytes: ' + b.length); return us;";
}

// The script as the window's scheme handler serves it from its cache, called in-process.
struct ServeTimes {
  double first_us = -1;
  double median_us = -1;
};

ServeTimes in_process_serve_times(const std::string& script) {
  const auto& table = config::page_assets();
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

// The private X server, bus and scratch folder, let go on every way out of main, a failure's too.
struct Session {
  fs::path root;
  pid_t xvfb = 0;
  pid_t dbus = 0;
  ~Session() {
    if (dbus > 0) kill(dbus, SIGTERM);  // forked away: not ours to wait for
    if (xvfb > 0) stop(xvfb);
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <tavro> <bare window> [runs]\n", argv[0]);
    return 2;
  }
  const std::string tavro = argv[1], bare = argv[2];
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;

  Session session{fs::temp_directory_path() / ("tavro-bench-" + std::to_string(getpid()))};
  const fs::path& root = session.root;
  fs::create_directories(root);

  // Private X server and D-Bus session. Without -noreset the server resets whenever its last
  // client leaves, and a side that connects meanwhile cannot open the display or hangs.
  int display_pipe[2];
  if (pipe(display_pipe) != 0) return 1;
  pid_t xvfb = fork();
  if (xvfb == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    std::string fd = std::to_string(display_pipe[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  session.xvfb = xvfb;
  close(display_pipe[1]);
  LineReader display_reader{display_pipe[0], {}};
  std::string display;
  if (!display_reader.next(display, 15'000)) {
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
  session.dbus = dbus_pid;

  int home = 0;
  auto home_of = [&](const char* kind) { return root / (kind + std::to_string(home)); };
  auto env_for = [&](const char* kind, const Mode& mode) {
    auto env = session_env(display, dbus_address, home_of(kind));
    env.insert(env.end(), mode.env.begin(), mode.env.end());
    return env;
  };
  auto log_of = [&](const char* kind) { return home_of(kind) / "stderr.log"; };

  // Tavro's probe, run once in the bare window; the pairs then set the bare window's mode outright,
  // so the baseline does not pay for the probe. The other mode is whichever the probe did not choose.
  const Mode probing{"", "as-tavro", {}};
  Started probe = BareSide(log_of("probe-")).start(bare, probing, env_for("probe-", probing));
  if (probe.ms < 0) {
    std::fprintf(stderr, "the bare window did not render: %s\n", probe.failure.c_str());
    return 1;
  }
  const Mode as_tavro{"both sides as tavro chooses", probe.compositing == "off" ? "off" : "webkit", {}};
  const Mode other = probe.compositing == "off"
                   ? Mode{"both sides asked to composite (WEBKIT_FORCE_COMPOSITING_MODE=1; tavro's own choice "
                          "stands over it)",
                          "webkit",
                          {"WEBKIT_FORCE_COMPOSITING_MODE=1"}}
                   : Mode{"both sides without compositing (WEBKIT_DISABLE_COMPOSITING_MODE=1)", "webkit",
                          {"WEBKIT_DISABLE_COMPOSITING_MODE=1"}};
  std::printf("compositing as tavro chooses it on this machine: %s\n", probe.compositing.c_str());

  bool any = false;
  for (const Mode* mode : {&as_tavro, &other}) {
    Pairs pairs;
    for (int i = 0; i < runs; ++i, ++home) {
      Started b, t;
      auto run_bare = [&] {
        auto env = env_for("bare-", *mode);
        b = BareSide(log_of("bare-")).start(bare, *mode, env);
      };
      auto run_tavro = [&] {
        auto env = env_for("tavro-", *mode);
        t = TavroSide(root / "control.sock", log_of("tavro-")).start(tavro, env);
      };
      if (i % 2 == 0) {
        run_bare();
        run_tavro();
      } else {
        run_tavro();
        run_bare();
      }
      if (b.ms < 0 || t.ms < 0) {
        std::fprintf(stderr, "run %d failed (bare: %s; tavro: %s)\n", i, b.ms < 0 ? b.failure.c_str() : "rendered",
                     t.ms < 0 ? t.failure.c_str() : "rendered");
        continue;
      }
      pairs.bare_ms.push_back(b.ms);
      pairs.tavro_ms.push_back(t.ms);
      pairs.ratios.push_back(t.ms / b.ms);
      pairs.bare_modes.push_back(b.compositing);
      pairs.tavro_modes.push_back(t.compositing);
    }
    if (pairs.ratios.empty()) continue;
    any = true;
    std::printf(
        "start-up to the first frame of tavro's sign-in form, %s, %zu pairs (first side alternating); "
        "bare window compositing %s, tavro compositing %s:\n",
        mode->name.c_str(), pairs.ratios.size(), modes_seen(pairs.bare_modes).c_str(),
        modes_seen(pairs.tavro_modes).c_str());
    std::printf("  bare GTK + WebKit window, one-line page, median: %8.1f ms\n", median(pairs.bare_ms));
    std::printf("  tavro, sign-in form, median:                    %8.1f ms\n", median(pairs.tavro_ms));
    std::printf("  median of per-pair ratios tavro / bare: %s (target <= 1.30)\n", spread(pairs.ratios).c_str());
  }
  if (!any) return 1;

  // The entry document's script, as the page loads it, through each side's own scheme.
  const auto& table = config::page_assets();
  std::string script;
  if (const auto index = table.get("/index.html")) {
    const std::string html(index->begin(), index->end());
    const std::size_t at = html.find("src=\"/assets/");
    const std::size_t end = at == std::string::npos ? at : html.find('"', at + 5);
    if (end != std::string::npos) script = html.substr(at + 5, end - at - 5);
  }
  const auto bytes = table.get(script);
  if (!bytes) {
    std::fprintf(stderr, "no script in the page's table\n");
    return 1;
  }
  const fs::path script_file = root / "script.js";
  std::ofstream(script_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  const std::uint32_t sum = word_sum(bytes->data(), bytes->size());
  constexpr int kRounds = 10, kPerRound = 20;
  std::vector<double> tavro_us, bare_us, serve_ratios;
  std::string serve_modes;
  {
    ++home;
    auto tavro_env = env_for("tavro-", as_tavro);
    auto bare_env = env_for("bare-", as_tavro);
    TavroSide t(root / "control.sock", log_of("tavro-"));
    BareSide b(log_of("bare-"));
    Started ts = t.start(tavro, tavro_env);
    Started bs = b.start(bare, as_tavro, bare_env, script_file.string());
    if (ts.ms < 0 || bs.ms < 0) {
      std::fprintf(stderr, "the sides for serving did not start (bare: %s; tavro: %s)\n", bs.failure.c_str(),
                   ts.failure.c_str());
      return 1;
    }
    serve_modes = "bare window compositing " + bs.compositing + ", tavro compositing " + ts.compositing;
    const std::string tavro_body = timed_fetches("location.origin + '" + script + "'", kPerRound, bytes->size(), sum);
    const std::string bare_body = timed_fetches("'bench://localhost/file'", kPerRound, bytes->size(), sum);
    // Round 0 of each is a warm-up, so neither pays for a cold start inside the rounds.
    for (int i = 0; i <= kRounds; ++i) {
      Answer tr, br;
      if (i % 2 == 0) {
        tr = t.eval(tavro_body, 60'000);
        br = b.eval(bare_body, 60'000);
      } else {
        br = b.eval(bare_body, 60'000);
        tr = t.eval(tavro_body, 60'000);
      }
      if (!tr.ok || !br.ok) {
        std::fprintf(stderr, "serving round %d failed (tavro: %s; bare: %s)\n", i, tr.text.c_str(), br.text.c_str());
        return 1;
      }
      if (i == 0) continue;
      tavro_us.push_back(std::atof(tr.text.c_str()));
      bare_us.push_back(std::atof(br.text.c_str()));
      serve_ratios.push_back(tavro_us.back() / bare_us.back());
    }
  }

  std::printf(
      "serving the page's script (%zu kB) through the web view's scheme, %d rounds of %d requests a side, "
      "first side alternating; %s:\n",
      bytes->size() / 1000, kRounds, kPerRound, serve_modes.c_str());
  std::printf("  tavro's scheme, median of the rounds' mean per request:        %8.1f us (target <= 5000 us)\n",
              median(tavro_us));
  std::printf("  bare window's scheme, the same bytes read from a file, likewise: %8.1f us\n", median(bare_us));
  std::printf("  median of per-round ratios tavro / bare: %s\n", spread(serve_ratios).c_str());
  ServeTimes serve = in_process_serve_times(script);
  if (serve.median_us < 0) {
    std::fprintf(stderr, "the cached script differs from the table's\n");
    return 1;
  }
  std::printf(
      "micro-benchmark, no web view: the serve function called in-process on the cached script: first request %.0f "
      "us, then median of 200: %.1f us\n",
      serve.first_us, serve.median_us);
  return 0;
}
