#pragma once
// Settings of the Pellow relay account, the background balance check and the low-balance
// alert, with production values. Tests point the relay at a local server, shorten the
// durations and replace the clock and the sleeper.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace corvane {

struct RelaySettings {
  // The relay service: its host name (the same value the web build uses) and its base
  // address (absolute origin, no trailing slash) that every relay path is appended to.
  std::string relay_host = CORVANE_RELAY_HOST;
  std::string relay_base = std::string("https://") + CORVANE_RELAY_HOST;

  // Every relay request (balance, usage, revoke) ends after this, whole request included.
  std::chrono::milliseconds request_timeout{20000};
  // The most a relay answer may hold once decoded; a longer one is an answer it cannot read.
  std::size_t answer_limit = 1024 * 1024;

  // The browser authorization's loopback callback: how long an attempt waits, how often the
  // listener is polled, how long one accepted connection may stay silent, what is read.
  std::chrono::milliseconds auth_deadline{300000};
  std::chrono::milliseconds accept_poll{120};
  std::chrono::milliseconds callback_read_timeout{5000};
  std::size_t callback_read_limit = 16384;
  // Connections served at once; more wait in the listener's queue until one ends.
  int callback_max_connections = 16;
  std::size_t grant_min_bytes = 32;

  // The background balance check and the alert window.
  std::chrono::milliseconds monitor_first_wait{8000};
  std::chrono::milliseconds monitor_interval{120000};
  double realert_after_seconds = 900.0;
  std::chrono::milliseconds alert_auto_close{90000};
  double low_balance_threshold = 1.0;
  int alert_width = 420;
  int alert_height = 194;
  int alert_right_offset = 438;   // logical units from the monitor's right edge to the window's left
  int alert_bottom_offset = 262;  // logical units from the monitor's bottom edge to the window's top

  // Monotonic clock in seconds (steady clock when unset) and the sleeper of the background
  // threads (std::this_thread::sleep_for when unset).
  std::function<double()> clock;
  std::function<void(std::chrono::milliseconds)> sleeper;
};

// The relay settings' clock and sleeper, with their defaults applied.
double relay_clock_now();
void relay_sleep(std::chrono::milliseconds duration);

}  // namespace corvane
