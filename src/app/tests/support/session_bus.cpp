/*
 * Starts a private dbus-daemon, reads its address and pid from the first two lines of its output,
 * and exports the address so that later D-Bus clients in this process use it. The destructor sends
 * SIGTERM to that pid. run_command runs a shell command under `timeout 20` and collects its
 * output, and playerctl runs the client against a single player name through it. LineReader forks
 * a shell command and reads its standard output one line at a time, ending and reaping the child
 * when it is destroyed.
 */
#include "support/session_bus.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace test_support {

PrivateSessionBus::PrivateSessionBus() {
  // --print-address=1 and --print-pid=1 both write to standard output, the address first and then
  // the pid, which is the order read below.
  FILE* pipe = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
  if (!pipe) return;
  char line[1024];
  if (fgets(line, sizeof line, pipe)) {
    address_ = line;
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
  }
  // atoi yields 0 on unparsable text, which leaves ok() false.
  if (fgets(line, sizeof line, pipe)) pid_ = std::atoi(line);
  pclose(pipe);
  // The environment is changed only when both the address and the pid were read.
  if (ok()) setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

CommandOutput run_command(const std::string& command) {
  CommandOutput result;
  // `timeout` ends a hung command after 20 seconds, so a stuck client cannot hang the test.
  FILE* pipe = popen(("timeout 20 " + command).c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = pclose(pipe);
  // Killed or abnormally ended commands report -1 instead of an exit code.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  return result;
}

CommandOutput playerctl(const std::string& args) {
  // Error output is discarded, so `out` holds only what the player printed.
  return run_command("playerctl --player=zarvik_music " + args + " 2>/dev/null");
}

}  // namespace test_support

#include <poll.h>
#include <unistd.h>

namespace test_support {

LineReader::LineReader(const std::string& command) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  // In the child, standard output is sent into the pipe. `exec` makes the shell replace itself
  // with the command, so the SIGTERM sent later reaches the command itself.
  if (pid_ == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl("/bin/sh", "sh", "-c", ("exec " + command + " 2>/dev/null").c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; 127 is the usual code for a command that could not run.
    _exit(127);
  }
  // The parent closes its copy of the write end, so a read returns EOF once the child exits.
  close(fds[1]);
  fd_ = fds[0];
}

LineReader::~LineReader() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waits after the kill so that the ended child does not linger as a zombie.
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

// Buffered lines are returned first. The timeout applies to each poll, so with partial data
// trickling in the total wait can exceed `timeout_ms`.
std::string LineReader::next_line(int timeout_ms) {
  while (true) {
    auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return "<timeout>";
    char chunk[512];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0) return "<eof>";
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace test_support
