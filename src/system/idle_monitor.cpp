#include "system/idle_monitor.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

#include "system/compositor.h"
#include "system/trim.h"
#include "system/wayland_idle.h"

namespace lumenveil::idle {
namespace {

using std::chrono::steady_clock;

// The compositor reports idleness only after this long without input.
constexpr uint32_t kIdleThresholdMs = 1000;

constexpr std::string_view kAudioReason = "Media Audio Active (PipeWire/ALSA)";
constexpr std::string_view kFullscreenReason = "Fullscreen Window Active";

int64_t wholeSecondsSince(steady_clock::time_point start, steady_clock::time_point now) {
  return std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now - start).count());
}

bool fileContains(const std::string& path, std::string_view needle) {
  std::ifstream file(path);
  if (!file) return false;
  const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return content.find(needle) != std::string::npos;
}

// Where the audio server cannot be asked: a sound card substream that runs.
bool soundCardRunning() {
  glob_t matches{};
  bool running = false;
  if (::glob("/proc/asound/card*/pcm*/sub*/status", 0, nullptr, &matches) == 0) {
    for (size_t i = 0; i < matches.gl_pathc && !running; ++i) {
      running = fileContains(matches.gl_pathv[i], "state: RUNNING");
    }
  }
  ::globfree(&matches);
  return running;
}

// Decodes the active window's "fullscreen" (a whole number) and "class" (a
// text); anything of another shape is not a full-screen window.
bool isForeignFullscreenWindow(std::string_view output) {
  const nlohmann::json window = nlohmann::json::parse(output, nullptr, false);
  if (window.is_discarded() || !window.is_object()) return false;
  int64_t fullscreen = 0;
  if (auto it = window.find("fullscreen"); it != window.end() && !it->is_null()) {
    if (it->is_number_unsigned()) {
      fullscreen = it->get<uint64_t>() > 0 ? 1 : 0;
    } else if (it->is_number_integer()) {
      fullscreen = it->get<int64_t>();
    } else {
      return false;
    }
  }
  std::string windowClass;
  if (auto it = window.find("class"); it != window.end() && !it->is_null()) {
    if (!it->is_string()) return false;
    windowClass = it->get<std::string>();
  }
  std::transform(windowClass.begin(), windowClass.end(), windowClass.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The program's own windows never hold the saver off.
  return fullscreen > 0 && windowClass.find("lumenveil") == std::string::npos;
}

}  // namespace

std::unique_ptr<Monitor> Monitor::NewMonitor() {
  return NewMonitor([] { return steady_clock::now(); });
}

std::unique_ptr<Monitor> Monitor::NewMonitor(Clock now) {
  std::unique_ptr<Monitor> monitor(new Monitor(std::move(now)));
  Monitor* raw = monitor.get();
  // The handlers may run before the listener is stored; they only touch
  // fields under the lock.
  auto listener = WaylandIdleListener::Start(
      kIdleThresholdMs, [raw] { raw->onIdle(); }, [raw] { raw->onResumed(); });
  if (listener) {
    std::unique_lock lock(monitor->mu_);
    monitor->wlListener_ = std::move(listener);
    monitor->waylandActive_ = true;
  }
  return monitor;
}

Monitor::Monitor(Clock now) : now_(std::move(now)), lastActivity_(now_()) {}

// The listener's thread calls back into this object, so it ends first.
Monitor::~Monitor() { Close(); }

void Monitor::onIdle() {
  std::unique_lock lock(mu_);
  waylandIdle_ = true;
  // The compositor waited the threshold before it reported; a second report
  // while idle keeps the first start.
  if (!idleStartedAt_) idleStartedAt_ = now_() - std::chrono::milliseconds(kIdleThresholdMs);
}

void Monitor::onResumed() {
  std::unique_lock lock(mu_);
  activityResetLocked();
}

void Monitor::activityResetLocked() {
  lastActivity_ = now_();
  waylandIdle_ = false;
  idleStartedAt_.reset();
}

void Monitor::RecordActivity() {
  std::unique_lock lock(mu_);
  activityResetLocked();
}

void Monitor::SetScreensaverActive(bool active, bool locked) {
  std::unique_lock lock(mu_);
  screensaverActive_ = active;
  locked_ = locked;
  // The idle count starts from zero after every saver.
  if (!active) activityResetLocked();
}

void Monitor::SetWallpaperActive(bool active) {
  std::unique_lock lock(mu_);
  wallpaperActive_ = active;
}

void Monitor::PollCursorActivity() {
  const Result<std::string> output = compositor::RunQuery(compositor::Query::kCursorPosition);
  if (!output) return;
  const std::string position(TrimSpace(*output));
  if (position.empty()) return;
  std::unique_lock lock(mu_);
  // The first poll only learns where the pointer is.
  if (!lastCursorPos_.empty() && lastCursorPos_ != position) activityResetLocked();
  lastCursorPos_ = position;
}

bool Monitor::IsAudioPlaying() {
  const Result<std::string> output = compositor::RunQuery(compositor::Query::kAudioStreams);
  if (output) return output->find("Corked: no") != std::string::npos;
  return soundCardRunning();
}

bool Monitor::IsFullscreenAppActive() {
  const Result<std::string> output = compositor::RunQuery(compositor::Query::kActiveWindow);
  if (!output || output->empty()) return false;
  return isForeignFullscreenWindow(*output);
}

DaemonStatus Monitor::Status(bool inhibitOnAudio, bool inhibitOnFullscreen) {
  bool polling;
  {
    std::shared_lock lock(mu_);
    polling = !waylandActive_;
  }
  if (polling) PollCursorActivity();

  DaemonStatus status;
  status.Running = true;
  {
    std::shared_lock lock(mu_);
    const steady_clock::time_point now = now_();
    if (waylandActive_ && waylandIdle_ && idleStartedAt_) {
      status.IdleSeconds = wholeSecondsSince(*idleStartedAt_, now);
    } else {
      status.IdleSeconds = wholeSecondsSince(lastActivity_, now);
    }
    status.ScreensaverActive = screensaverActive_;
    status.WallpaperActive = wallpaperActive_;
    status.Locked = locked_;
  }

  std::vector<std::string_view> reasons;
  if (inhibitOnAudio && IsAudioPlaying()) reasons.push_back(kAudioReason);
  if (inhibitOnFullscreen && IsFullscreenAppActive()) reasons.push_back(kFullscreenReason);
  status.Inhibited = !reasons.empty();
  for (size_t i = 0; i < reasons.size(); ++i) {
    if (i > 0) status.InhibitReason += ", ";
    status.InhibitReason += reasons[i];
  }
  return status;
}

void Monitor::Close() {
  std::unique_ptr<WaylandIdleListener> listener;
  {
    std::unique_lock lock(mu_);
    listener = std::move(wlListener_);
    waylandActive_ = false;
  }
  // Stopping waits for the listener's thread, whose handlers take mu_.
  listener.reset();
}

}  // namespace lumenveil::idle
