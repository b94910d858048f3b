// lumenveil: one program file for every role. The entry adjusts the
// environment, picks the run mode from the command line and hands over.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/server.h"
#include "app/embedded_assets.h"
#include "app/flags.h"
#include "app/logging.h"
#include "core/config_store.h"
#include "core/instance_lock.h"
#include "core/random.h"

namespace lumenveil {
namespace {

constexpr auto kInstanceLockTimeout = std::chrono::seconds(3);

// The web views must never inherit software GL from the caller, and the
// DMA-BUF renderer breaks them on many compositors unless the user says otherwise.
void adjustEnvironment() {
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
  const char* dmabuf = getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  if (dmabuf == nullptr || *dmabuf == '\0') setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
}

// Blocks SIGINT and SIGTERM in this thread before any other thread exists, so
// every thread inherits the mask and the signals wait for sigwait.
sigset_t blockTerminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

std::string overlayKind(const app::Flags& flags) {
  if (flags.lock) return "lock";
  if (flags.wallpaper) return "wallpaper";
  return "saver";
}

int runControl(config::Manager& /*store*/, const std::vector<std::string>& /*args*/) {
  std::fputs("error: control commands are not built into this version yet\n", stderr);
  return 1;
}

int runOverlay(const app::Flags& flags, config::Manager& store) {
  const std::string kind = overlayKind(flags);
  auto lock = flags.wallpaper ? singleton::AcquireOrReplace(kind, kInstanceLockTimeout)
                              : singleton::Acquire(kind, kInstanceLockTimeout);
  if (!lock) {
    if (singleton::IsAnotherInstance(lock.error())) {
      app::LogLine(fmt::format("lumenveil --{} is already running; exiting", kind));
      return 0;
    }
    app::Fatal(fmt::format("Failed to acquire instance lock: {}", lock.error().message));
  }
  // The lock is never released explicitly: it lasts until the process ends.
  blockTerminationSignals();
  auto server = api::Server::NewServer(store, assets::EmbeddedFiles());
  app::Fatal(fmt::format("Failed to run overlay windows: the layer-shell {} windows are not built into this "
                         "version yet",
                         kind));
}

int runDaemon(const app::Flags& flags, config::Manager& store) {
  const sigset_t terminationSignals = blockTerminationSignals();
  auto server = api::Server::NewServer(store, assets::EmbeddedFiles());
  auto baseUrl = server->StartHTTP(flags.addr);
  if (!baseUrl) app::Fatal(fmt::format("Failed to start HTTP server: {}", baseUrl.error().message));
  setenv("LUMENVEIL_API_URL", baseUrl->c_str(), 1);
  app::LogLine(fmt::format("lumenveil daemon/server active at {}", *baseUrl));

  int received = 0;
  sigwait(&terminationSignals, &received);
  server->Shutdown();
  return 0;
}

int runControlCenter() {
  app::Fatal(
      "Failed to run the desktop application: the desktop window shell is not built into this version yet; "
      "run `lumenveil --web` and open http://127.0.0.1:8642/ in a browser");
}

}  // namespace
}  // namespace lumenveil

int main(int argc, char** argv) {
  using namespace lumenveil;
  adjustEnvironment();
  random::SeedFromClock();
  std::vector<std::string> args(argv + 1, argv + argc);
  auto store = config::Manager::NewManager("");
  if (!store) app::Fatal(fmt::format("Failed to initialize config manager: {}", store.error().message));

  if (!args.empty() && args.front() == "ctl") {
    return runControl(**store, std::vector<std::string>(args.begin() + 1, args.end()));
  }

  const std::string programName = argc > 0 ? argv[0] : "lumenveil";
  app::FlagParse parsed = app::ParseFlags(args);
  switch (parsed.outcome) {
    case app::FlagParse::Outcome::kHelp:
      std::fputs(app::FlagUsage(programName).c_str(), stderr);
      return 0;
    case app::FlagParse::Outcome::kError:
      std::fprintf(stderr, "%s\n%s", parsed.error.c_str(), app::FlagUsage(programName).c_str());
      return 2;
    case app::FlagParse::Outcome::kOk:
      break;
  }
  const app::Flags& flags = parsed.flags;

  if (flags.saver || flags.lock || flags.wallpaper) return runOverlay(flags, **store);
  if (flags.daemon || flags.web) return runDaemon(flags, **store);
  return runControlCenter();
}
