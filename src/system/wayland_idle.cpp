#include "system/wayland_idle.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <wayland-client.h>

#include "ext-idle-notify-v1-client-protocol.h"
#include "system/unique_fd.h"

namespace lumenveil::idle {
namespace {

// What one wait on the compositor ended with.
enum PollResult : int32_t {
  kStopRequested = -2,
  kFailed = -1,
  kQuiet = 0,
  kIdled = 1,
  kResumed = 2,
};

constexpr int kWaitSliceMs = 500;

}  // namespace

struct WaylandIdleListener::State {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  ext_idle_notifier_v1* notifier = nullptr;
  wl_seat* seat = nullptr;
  ext_idle_notification_v1* notification = nullptr;
  int32_t lastEvent = kQuiet;  // set by the event handlers
  UniqueFd stopRead;
  UniqueFd stopWrite;
  int displayFd = -1;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  ~State() {
    Wake();
    if (notification) ext_idle_notification_v1_destroy(notification);
    if (notifier) ext_idle_notifier_v1_destroy(notifier);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (display) {
      // Lets the compositor see the destroy requests; harmless on a dead link.
      wl_display_flush(display);
      wl_display_disconnect(display);
    }
  }

  // The byte is never read back, so every later wait ends at once.
  void Wake() const {
    if (!stopWrite) return;
    const char byte = 1;
    (void)!::write(stopWrite.Get(), &byte, 1);
  }
};

void WaylandIdleListener::StateDeleter::operator()(State* state) const {
  std::default_delete<State>()(state);
}

namespace {

using State = WaylandIdleListener::State;
using StatePtr = std::unique_ptr<State, WaylandIdleListener::StateDeleter>;

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t /*version*/) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0) {
    // A later announcement replaces the notifier bound before.
    if (state->notifier) ext_idle_notifier_v1_destroy(state->notifier);
    state->notifier = static_cast<ext_idle_notifier_v1*>(
        wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state->seat) {
    // The first seat is the one whose idleness matters; later ones are ignored.
    state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
}

void onGlobalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

void onIdled(void* data, ext_idle_notification_v1* /*notification*/) {
  static_cast<State*>(data)->lastEvent = kIdled;
}

void onResumedEvent(void* data, ext_idle_notification_v1* /*notification*/) {
  static_cast<State*>(data)->lastEvent = kResumed;
}

constexpr ext_idle_notification_v1_listener kNotificationListener{onIdled, onResumedEvent};

StatePtr initState(uint32_t thresholdMs) {
  StatePtr state(std::make_unique<State>().release());
  state->display = wl_display_connect(nullptr);
  if (!state->display) return nullptr;

  state->registry = wl_display_get_registry(state->display);
  if (!state->registry) return nullptr;
  wl_registry_add_listener(state->registry, &kRegistryListener, state.get());
  if (wl_display_roundtrip(state->display) < 0) return nullptr;
  if (!state->notifier || !state->seat) return nullptr;

  // Without the pipe the listener still works; Stop then takes effect
  // between two waits instead of at once.
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0) {
    state->stopRead.Reset(pipeEnds[0]);
    state->stopWrite.Reset(pipeEnds[1]);
  }
  state->notification =
      ext_idle_notifier_v1_get_idle_notification(state->notifier, thresholdMs, state->seat);
  if (!state->notification) return nullptr;
  ext_idle_notification_v1_add_listener(state->notification, &kNotificationListener,
                                        state.get());
  // A failure here shows up again, and ends the loop, at the first wait.
  wl_display_roundtrip(state->display);
  state->displayFd = wl_display_get_fd(state->display);
  return state;
}

// One wait of at most `limitMs` for the compositor's reports. When one
// wake-up brings several reports, the last one dispatched wins.
int32_t pollOnce(State& state, int limitMs) {
  if (!state.display) return kFailed;
  state.lastEvent = kQuiet;

  while (wl_display_prepare_read(state.display) != 0) {
    if (wl_display_dispatch_pending(state.display) < 0) return kFailed;
    if (state.lastEvent != kQuiet) return state.lastEvent;
  }
  if (wl_display_flush(state.display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(state.display);
    return kFailed;
  }

  pollfd fds[2] = {{state.displayFd, POLLIN, 0}, {state.stopRead.Get(), POLLIN, 0}};
  const nfds_t count = state.stopRead ? 2 : 1;
  if (::poll(fds, count, limitMs) < 0) {
    const int error = errno;
    wl_display_cancel_read(state.display);
    // A signal only cut the wait short; the loop simply waits again.
    return error == EINTR ? kQuiet : kFailed;
  }
  // A stop request wins over input that arrived in the same wake-up.
  if (count == 2 && (fds[1].revents & POLLIN)) {
    wl_display_cancel_read(state.display);
    return kStopRequested;
  }
  if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
    if (wl_display_read_events(state.display) < 0) return kFailed;
    if (wl_display_dispatch_pending(state.display) < 0) return kFailed;
  } else {
    wl_display_cancel_read(state.display);
  }
  return state.lastEvent;
}

}  // namespace

std::unique_ptr<WaylandIdleListener> WaylandIdleListener::Start(uint32_t thresholdMs,
                                                                 Handler onIdle,
                                                                 Handler onResumed) {
  StatePtr state = initState(thresholdMs);
  if (!state) return nullptr;
  auto listener = std::make_unique<WaylandIdleListener>(Key{}, std::move(state),
                                                        std::move(onIdle), std::move(onResumed));
  try {
    listener->thread_ = std::thread([raw = listener.get()] { raw->runLoop(); });
  } catch (const std::system_error&) {
    return nullptr;  // the connection is released with the listener
  }
  return listener;
}

WaylandIdleListener::WaylandIdleListener(Key, StatePtr state, Handler onIdle, Handler onResumed)
    : onIdle_(std::move(onIdle)), onResumed_(std::move(onResumed)), state_(std::move(state)) {}

WaylandIdleListener::~WaylandIdleListener() {
  Stop();
  if (!thread_.joinable()) return;
  // A handler that drops the last owner must not wait for its own thread.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void WaylandIdleListener::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
    // Under the lock, so the loop cannot release the state between the check
    // and the write.
    if (state_) state_->Wake();
  }
  stopRequested_ = true;
}

bool WaylandIdleListener::Ended() const { return ended_; }

void WaylandIdleListener::runLoop() {
  // Only this thread releases state_, so it may read the pointer unlocked.
  while (!stopRequested_) {
    const int32_t result = pollOnce(*state_, kWaitSliceMs);
    if (result < 0) break;
    if (result == kIdled && onIdle_) onIdle_();
    if (result == kResumed && onResumed_) onResumed_();
  }
  StatePtr released;
  {
    std::lock_guard lock(mu_);
    released = std::move(state_);
  }
  released.reset();
  ended_ = true;
}

}  // namespace lumenveil::idle
