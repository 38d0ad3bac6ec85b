#pragma once
// A logout, `kill` or Ctrl+C asks the program to end: it then ends as a plain quit does, with
// its teardown (the web processes' bus and the instance socket are removed), not by the
// signal's default action.

#include <glib.h>

#include <functional>
#include <vector>

namespace shell {

class QuitSignals {
 public:
  // `quit` runs on the main loop for SIGTERM, SIGINT and SIGHUP while this lives.
  explicit QuitSignals(std::function<void()> quit);
  ~QuitSignals();  // the signals' default actions again

  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  std::function<void()> quit_;
  std::vector<guint> sources_;
};

}  // namespace shell
