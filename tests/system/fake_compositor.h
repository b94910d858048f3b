// A small Wayland compositor for the idle listener's tests: it listens on a
// socket in the current XDG_RUNTIME_DIR, offers wl_seat and (optionally)
// ext_idle_notifier_v1, and sends "idled" and "resumed" when a test asks.
// Its event loop runs on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct wl_client;
struct wl_display;
struct wl_resource;

namespace lumenveil::testing {

class FakeCompositor {
 public:
  struct Options {
    bool offerIdleNotifier = true;
    bool offerSeat = true;
  };

  FakeCompositor(const std::string& socketName, Options options);
  ~FakeCompositor();
  FakeCompositor(const FakeCompositor&) = delete;
  FakeCompositor& operator=(const FakeCompositor&) = delete;

  bool Listening() const { return listening_; }
  int ClientCount() const { return clientCount_; }
  int NotificationCount() const { return notificationCount_; }
  uint32_t LastTimeoutMs() const { return lastTimeoutMs_; }

  // Sent to every idle notification on the compositor's thread.
  void SendIdled();
  void SendResumed();
  // Drops every client connection, as a crashing compositor would.
  void DisconnectClients();

  // Called by the protocol handlers on the compositor's thread.
  void AddNotification(wl_resource* notification, uint32_t timeoutMs);
  void RemoveNotification(wl_resource* notification);
  void ClientCreated(wl_client* client);
  void ClientDestroyed(wl_client* client);

  // A libwayland listener with a way back to its compositor.
  struct Watch;

 private:
  void post(std::function<void()> action);
  void run();

  wl_display* display_ = nullptr;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> clientCount_{0};
  std::atomic<int> notificationCount_{0};
  std::atomic<uint32_t> lastTimeoutMs_{0};

  std::mutex queueMu_;  // guards queue_
  std::vector<std::function<void()>> queue_;

  // Touched only on the compositor's thread (and after it has ended).
  std::vector<wl_resource*> notifications_;
  std::vector<wl_client*> clients_;
  std::list<Watch> watches_;
  std::unique_ptr<Watch> createdWatch_;
  std::thread thread_;
};

}  // namespace lumenveil::testing
