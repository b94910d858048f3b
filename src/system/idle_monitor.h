// The idle monitor: how long the user has been idle, and what holds the saver
// off. Learns activity from Wayland idle notifications where the compositor
// offers them and from cursor polling otherwise. Has no thread of its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/records.h"

namespace lumenveil::idle {

class WaylandIdleListener;

class Monitor {
 public:
  // Starts the Wayland idle listener (1 s threshold) when the compositor
  // offers one; otherwise the monitor polls the cursor for its whole life.
  static std::unique_ptr<Monitor> NewMonitor();
  // The same, reading the monotonic time from `now` (tests drive the idle
  // count with it).
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static std::unique_ptr<Monitor> NewMonitor(Clock now);
  ~Monitor();

  void RecordActivity();
  void SetScreensaverActive(bool active, bool locked);
  void SetWallpaperActive(bool active);
  void PollCursorActivity();
  bool IsAudioPlaying();
  bool IsFullscreenAppActive();
  DaemonStatus Status(bool inhibitOnAudio, bool inhibitOnFullscreen);
  // Ends the Wayland idle listener.
  void Close();

 private:
  explicit Monitor(Clock now);
  void onIdle();
  void onResumed();
  void activityResetLocked();

  const Clock now_;
  mutable std::shared_mutex mu_;  // guards every field below
  std::chrono::steady_clock::time_point lastActivity_;
  std::optional<std::chrono::steady_clock::time_point> idleStartedAt_;
  bool waylandActive_ = false;
  bool waylandIdle_ = false;
  std::string lastCursorPos_;
  bool screensaverActive_ = false;
  bool wallpaperActive_ = false;
  bool locked_ = false;
  std::unique_ptr<WaylandIdleListener> wlListener_;
};

}  // namespace lumenveil::idle
