/*
 * Drives an AttemptLimiter through scripted timelines of sign-in failures, questions and successes
 * on a simulated clock, checking each answer against the script. Every script gets a fresh limiter
 * with the same limits, so no script sees another's history. Step times are milliseconds after a
 * fixed start and are applied in list order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/attempt_limiter.h"

using namespace tavro::backend;
using std::chrono::milliseconds;

namespace {

// One step of a scripted run: at a time, a failure is counted, an attempt is asked about (with
// the answer expected), or a good sign-in is reported.
struct Step {
  // Milliseconds after the script's start; steps that share a time are taken one after another in
  // list order.
  int64_t at_ms;
  enum Action { fail, ask, succeed } action;
  std::string account;
  bool allowed = true;  // for ask
};

// A named timeline; the name appears in failure messages through SCOPED_TRACE.
struct Script {
  const char* name;
  std::vector<Step> steps;
};

// Five free failures, then 1 s doubling up to 8 s; forgotten after 60 s without a failure.
AttemptLimits limits() {
  AttemptLimits l;
  l.window = std::chrono::seconds(60);
  l.free_failed_sign_ins = 5;
  // Traced against the scripts: the fifth failure starts a 1000 ms wait, and each later failure
  // doubles it to 2000, then 4000, then 8000, where it stays.
  l.first_delay = milliseconds(1000);
  l.longest_delay = milliseconds(8000);
  return l;
}

std::vector<Step> failures(int64_t at_ms, const std::string& account, int count) {
  // count copies of one fail step, all at the same time; allowed keeps its default, which fail
  // ignores.
  return std::vector<Step>(static_cast<size_t>(count), Step{at_ms, Step::fail, account});
}

// Concatenates the parts in order, so a script can mix repeated failures with steps written out by
// hand.
std::vector<Step> join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(ServiceAttemptLimits, SignInFailuresDelayOnlyTheirOwnAccount) {
  const std::string a = "a@users.tavro.local", b = "b@users.tavro.local";
  // Each expected answer follows from limits(). After five failures at 0 the account may try at
  // 1000, and a granted try uses up that turn, so the next comes at 2000. A failure at 1000
  // doubles the delay, giving 3000, and one at 3000 gives 7000. In the window script, the failure
  // at 59 999 keeps all ten alive at 61 000, still inside its 8000 ms delay. By 119 999 a full
  // quiet minute has passed, so four fresh failures are free again.
  const std::vector<Script> scripts = {
      {"the first failures cost no wait",
       join({failures(0, a, 4), {{0, Step::ask, a, true}, {0, Step::ask, a, true}}})},
      {"past them the account waits, then gets its turn",
       join({failures(0, a, 5), {{999, Step::ask, a, false}, {1000, Step::ask, a, true}}})},
      {"one turn per delay, however many ask at once", join({failures(0, a, 5),
                                                             {{1000, Step::ask, a, true},
                                                              {1000, Step::ask, a, false},
                                                              {1999, Step::ask, a, false},
                                                              {2000, Step::ask, a, true}}})},
      {"refused attempts do not lengthen the wait", join({failures(0, a, 5),
                                                          {{100, Step::ask, a, false},
                                                           {500, Step::ask, a, false},
                                                           {900, Step::ask, a, false},
                                                           {1000, Step::ask, a, true}}})},
      {"each further failure doubles the delay", join({failures(0, a, 5),
                                                       {{1000, Step::fail, a},
                                                        {2999, Step::ask, a, false},
                                                        {3000, Step::ask, a, true},
                                                        {3000, Step::fail, a},
                                                        {6999, Step::ask, a, false},
                                                        {7000, Step::ask, a, true}}})},
      {"the delay stops growing at the longest",
       join({failures(0, a, 12), {{7999, Step::ask, a, false}, {8000, Step::ask, a, true}}})},
      {"another account, and a made-up name, are not slowed by a's failures",
       join({failures(0, a, 50),
             failures(0, "nobody-1@users.tavro.local", 50),
             {{0, Step::ask, b, true}, {0, Step::ask, "nobody-2@users.tavro.local", true}}})},
      {"a good sign-in clears the account's failures",
       join({failures(0, a, 5), {{1000, Step::succeed, a}}, failures(1000, a, 4), {{1000, Step::ask, a, true}}})},
      {"failures are forgotten after a quiet window", join({failures(0, a, 9),
                                                            {{59'999, Step::fail, a}, {61'000, Step::ask, a, false}},
                                                            failures(119'999, a, 4),
                                                            {{119'999, Step::ask, a, true}}})},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    AttemptLimiter limiter(limits());
    // A fixed start an hour after the clock's zero point makes every run use the same instants,
    // whatever the real time.
    const auto start = AttemptLimiter::Clock::time_point{} + std::chrono::hours(1);
    for (size_t i = 0; i < script.steps.size(); ++i) {
      const Step& step = script.steps[i];
      const auto now = start + milliseconds(step.at_ms);
      switch (step.action) {
        case Step::fail:
          // Every step gives the same address, so only the account tells one history from another.
          limiter.count(AttemptLimiter::Kind::sign_in, step.account, "127.0.0.1", now);
          break;
        case Step::succeed:
          limiter.succeeded(step.account);
          break;
        case Step::ask:
          EXPECT_EQ(limiter.allows(AttemptLimiter::Kind::sign_in, step.account, "127.0.0.1", now), step.allowed)
              << "step " << i << " at " << step.at_ms << " ms";
          break;
      }
    }
  }
}
