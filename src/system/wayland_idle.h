// The Wayland idle listener: a connection of its own to the compositor that
// asks, through ext-idle-notify-v1, to hear when the seat has had no input
// for a given time and when input resumes. The wait loop runs on a thread of
// its own and calls the handlers there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lumenveil::idle {

class WaylandIdleListener {
 public:
  using Handler = std::function<void()>;

  // Connects to the display the environment names and starts the loop.
  // nullptr when there is no compositor connection, no idle-notifier global
  // or no seat; nothing is left open then. The handlers run on the loop's
  // thread and must only take short locks.
  static std::unique_ptr<WaylandIdleListener> Start(uint32_t thresholdMs, Handler onIdle,
                                                    Handler onResumed);

  // The connection with its protocol objects; defined in the .cpp.
  struct State;
  struct StateDeleter {
    void operator()(State* state) const;
  };
  // Only Start can make the key, so only Start constructs a listener.
  class Key {
    friend class WaylandIdleListener;
    Key() = default;
  };
  WaylandIdleListener(Key, std::unique_ptr<State, StateDeleter> state, Handler onIdle,
                      Handler onResumed);

  // Stops the loop and waits for its thread.
  ~WaylandIdleListener();
  WaylandIdleListener(const WaylandIdleListener&) = delete;
  WaylandIdleListener& operator=(const WaylandIdleListener&) = delete;

  // Asks the loop to end; it does within one wait at most. Safe from any
  // thread and more than once.
  void Stop();

  // The loop has ended (after Stop or a lost connection) and released its
  // connection; no handler runs any more.
  bool Ended() const;

 private:
  void runLoop();

  const Handler onIdle_;
  const Handler onResumed_;
  mutable std::mutex mu_;  // guards state_ and stopped_
  std::unique_ptr<State, StateDeleter> state_;
  bool stopped_ = false;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace lumenveil::idle
