// The tray's watch over its registration: when an indicator that a watcher has not taken in
// is made again, and when the watch ends.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/gtk_tray.h"

namespace corvane::platform {
namespace {

struct Look {
  bool connected;
  bool watcher;
};

std::vector<TrayStep> steps(const std::vector<Look>& looks) {
  TrayWatch watch;
  std::vector<TrayStep> out;
  for (const auto& look : looks) out.push_back(next_tray_step(watch, TrayCheck{look.connected, look.watcher}));
  return out;
}

TEST(TrayWatchTest, AnIconAWatcherNeverTookInIsMadeAgainAFewTimesAtMost) {
  using enum TrayStep;
  // Taken in at once, or after a slow first look: nothing is made again.
  EXPECT_EQ(steps({{true, true}}), (std::vector{Stop}));
  EXPECT_EQ(steps({{false, true}, {true, true}}), (std::vector{Keep, Stop}));
  // A watcher on the bus that has not taken the icon in at two looks in a row: made again.
  EXPECT_EQ(steps({{false, true}, {false, true}, {true, true}}), (std::vector{Keep, Remake, Stop}));
  // An icon that no remake helps: three remakes, then the watch ends.
  std::vector<Look> stuck(8, Look{false, true});
  EXPECT_EQ(steps(stuck), (std::vector{Keep, Remake, Keep, Remake, Keep, Remake, Keep, Stop}));
}

TEST(TrayWatchTest, WithoutAWatcherNothingIsMadeAgainAndTheWatchEnds) {
  using enum TrayStep;
  std::vector<Look> none(kTrayChecks, Look{false, false});
  std::vector<TrayStep> expected(kTrayChecks - 1, Keep);
  expected.push_back(Stop);
  EXPECT_EQ(steps(none), expected);
  // A watcher seen once between looks without one is not two looks in a row.
  EXPECT_EQ(steps({{false, true}, {false, false}, {false, true}, {true, true}}), (std::vector{Keep, Keep, Keep, Stop}));
}

}  // namespace
}  // namespace corvane::platform
