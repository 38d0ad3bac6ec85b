/*
 * Writes the message as one stderr line, with newlines turned into spaces, then ends with status
 * 101.
 */
#include "shell/core/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace shell {

void fatal(std::string_view message) {
  std::string line(message);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line.push_back('\n');
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // _exit skips destructors and atexit handlers, so stdout is flushed first.
  _exit(101);
}

}  // namespace shell
