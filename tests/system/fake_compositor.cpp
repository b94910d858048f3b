/*
 * Runs a minimal Wayland server on a thread of its own. The constructor creates the display and
 * socket, registers the requested globals and starts run(). Test calls such as SendIdled are
 * queued with post() and run on that thread between dispatches, so libwayland state is touched
 * only there. Protocol handlers reach the compositor through resource user data or a Watch. They
 * keep the notification and client lists and mirror the list sizes into atomics that the test
 * thread reads.
 */
#include "fake_compositor.h"

#include <wayland-server.h>

#include <algorithm>

#include "ext-idle-notify-v1-server-protocol.h"

namespace lumenveil::testing {

// A listener with a way back to its compositor; the wl_listener comes first
// so the pointer libwayland hands back is the watch's own.
struct FakeCompositor::Watch {
  wl_listener listener{};
  FakeCompositor* owner = nullptr;
};

namespace {

// Valid only for listeners that are the first member of a Watch.
FakeCompositor* ownerOf(wl_listener* listener) {
  return reinterpret_cast<FakeCompositor::Watch*>(listener)->owner;
}

// Shared destroy request for both interfaces; destroying the resource runs any destroy callback
// set with its implementation.
void destroyResource(wl_client* /*client*/, wl_resource* resource) {
  wl_resource_destroy(resource);
}

const struct ext_idle_notification_v1_interface kNotificationImpl = {
    .destroy = destroyResource,
};

// Runs whenever a notification resource goes, whether by request or with its client, so the list
// never keeps a dead resource.
void notificationDestroyed(wl_resource* resource) {
  static_cast<FakeCompositor*>(wl_resource_get_user_data(resource))
      ->RemoveNotification(resource);
}

void getIdleNotification(wl_client* client, wl_resource* notifier, uint32_t id, uint32_t timeout,
                         wl_resource* /*seat*/) {
  auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(notifier));
  // The seat argument is ignored, and the notification takes the notifier's version.
  wl_resource* notification = wl_resource_create(client, &ext_idle_notification_v1_interface,
                                                 wl_resource_get_version(notifier), id);
  wl_resource_set_implementation(notification, &kNotificationImpl, self, notificationDestroyed);
  // Only the most recent timeout is kept for LastTimeoutMs.
  self->AddNotification(notification, timeout);
}

const struct ext_idle_notifier_v1_interface kNotifierImpl = {
    .destroy = destroyResource,
    .get_idle_notification = getIdleNotification,
};

void bindNotifier(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &ext_idle_notifier_v1_interface,
                                             static_cast<int>(version), id);
  // The compositor pointer given to wl_global_create becomes the user data that
  // getIdleNotification reads back.
  wl_resource_set_implementation(resource, &kNotifierImpl, data, nullptr);
}

// A version 1 seat has no requests a client could send without asking for
// input devices, which the listener never does.
void bindSeat(wl_client* client, void* /*data*/, uint32_t version, uint32_t id) {
  wl_resource* resource =
      wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, nullptr, nullptr, nullptr);
}

}  // namespace

FakeCompositor::FakeCompositor(const std::string& socketName, Options options)
    : createdWatch_(std::make_unique<Watch>()) {
  display_ = wl_display_create();
  // Without a display nothing else is set up and no thread starts, so Listening stays false.
  if (!display_) return;
  // A socket failure is only recorded; the globals and the thread are still set up.
  listening_ = wl_display_add_socket(display_, socketName.c_str()) == 0;
  if (options.offerSeat) wl_global_create(display_, &wl_seat_interface, 1, this, bindSeat);
  if (options.offerIdleNotifier) {
    wl_global_create(display_, &ext_idle_notifier_v1_interface, 1, this, bindNotifier);
  }
  createdWatch_->owner = this;
  createdWatch_->listener.notify = [](wl_listener* listener, void* data) {
    ownerOf(listener)->ClientCreated(static_cast<wl_client*>(data));
  };
  wl_display_add_client_created_listener(display_, &createdWatch_->listener);
  // Started last so that the thread sees a complete display and listener.
  thread_ = std::thread([this] { run(); });
}

FakeCompositor::~FakeCompositor() {
  // The loop checks stop_ at least every 10 ms. Clients are destroyed only after the join, so
  // their destroy callbacks never race the loop over the lists.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (!display_) return;
  wl_display_destroy_clients(display_);
  wl_display_destroy(display_);
}

void FakeCompositor::post(std::function<void()> action) {
  std::lock_guard lock(queueMu_);
  queue_.push_back(std::move(action));
}

void FakeCompositor::run() {
  wl_event_loop* loop = wl_display_get_event_loop(display_);
  while (!stop_) {
    // Waits up to 10 ms for client requests, then runs the queued test actions.
    wl_event_loop_dispatch(loop, 10);
    std::vector<std::function<void()>> actions;
    {
      std::lock_guard lock(queueMu_);
      // Swapping the queue out lets the actions run without the lock held, so an action may post
      // again.
      actions.swap(queue_);
    }
    for (auto& action : actions) action();
    // Sends the actions' events now rather than at the next dispatch.
    wl_display_flush_clients(display_);
  }
}

void FakeCompositor::SendIdled() {
  post([this] {
    for (wl_resource* notification : notifications_) ext_idle_notification_v1_send_idled(notification);
  });
}

void FakeCompositor::SendResumed() {
  post([this] {
    for (wl_resource* notification : notifications_) {
      ext_idle_notification_v1_send_resumed(notification);
    }
  });
}

void FakeCompositor::DisconnectClients() {
  post([this] {
    // Iterates over a copy because wl_client_destroy calls ClientDestroyed, which erases from
    // clients_.
    const std::vector<wl_client*> clients = clients_;
    for (wl_client* client : clients) wl_client_destroy(client);
  });
}

void FakeCompositor::AddNotification(wl_resource* notification, uint32_t timeoutMs) {
  notifications_.push_back(notification);
  lastTimeoutMs_ = timeoutMs;
  ++notificationCount_;
}

void FakeCompositor::RemoveNotification(wl_resource* notification) {
  std::erase(notifications_, notification);
  notificationCount_ = static_cast<int>(notifications_.size());
}

void FakeCompositor::ClientCreated(wl_client* client) {
  clients_.push_back(client);
  ++clientCount_;
  // std::list keeps each Watch at a fixed address as more are added, which the linked listener
  // needs.
  Watch& watch = watches_.emplace_back();
  watch.owner = this;
  watch.listener.notify = [](wl_listener* listener, void* data) {
    ownerOf(listener)->ClientDestroyed(static_cast<wl_client*>(data));
  };
  wl_client_add_destroy_listener(client, &watch.listener);
}

void FakeCompositor::ClientDestroyed(wl_client* client) {
  std::erase(clients_, client);
  clientCount_ = static_cast<int>(clients_.size());
  // The watch stays in the list until the compositor goes; its listener is
  // no longer linked anywhere.
}

}  // namespace lumenveil::testing
