#pragma once
// A private D-Bus session bus for one test process, and a way to run real MPRIS clients on it.

#include <string>

namespace test_support {

class PrivateSessionBus {
 public:
  // Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it.
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  bool ok() const { return pid_ > 0 && !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int pid_ = -1;
};

struct CommandOutput {
  int status = -1;
  std::string out;  // trailing newline removed
};

// Runs a shell command with a time bound and collects its standard output.
CommandOutput run_command(const std::string& command);

// `playerctl --player=zarvik_music <args>`
CommandOutput playerctl(const std::string& args);

}  // namespace test_support

namespace test_support {

// A long-running command whose output is read line by line; killed when this goes away.
class LineReader {
 public:
  explicit LineReader(const std::string& command);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  // The next line without its newline, or "<timeout>" / "<eof>".
  std::string next_line(int timeout_ms = 10000);

 private:
  int pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace test_support
