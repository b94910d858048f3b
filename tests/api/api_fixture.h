// A real API server on a free loopback port, over a private configuration
// file, with stand-in compositor tools as the whole PATH, and a client that
// speaks to it over real HTTP.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "api/server.h"
#include "core/config_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace lumenveil::apitest {

// What came back from one request.
struct Answer {
  int status = 0;
  std::string contentType;
  std::string body;
  httplib::Headers headers;
  std::string Header(const std::string& name) const;
  Json BodyJson() const;
};

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Parts the server is built with; the stand-ins by default.
  virtual api::ServerParts MakeParts() { return {}; }
  // Serves no page unless a test gives one.
  virtual FileTree Frontend() { return {}; }

  Answer Send(const std::string& method, const std::string& path, const std::string& body = "",
              const httplib::Headers& headers = {});
  // Writes a stand-in tool that prints `output` for every command line.
  void WriteTool(const std::string& name, const std::string& script);

  testing::TempDir temp_{"lv-api-test"};
  const std::filesystem::path dir_ = temp_.Path();
  std::filesystem::path toolsDir_;
  std::unique_ptr<config::Manager> config_;
  std::unique_ptr<api::Server> server_;
  int port_ = 0;
  // PATH as the test runner had it, for the real programs a test needs.
  std::string originalPath_;

 private:
  // Every variable the server or its tools read, restored after each test.
  testing::ScopedEnv env_{{"PATH", "USER", "WAYLAND_DISPLAY", "HYPRLAND_INSTANCE_SIGNATURE",
                           "SWAYSOCK", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}};
};

// The port of a base URL such as "http://127.0.0.1:8642".
int PortOf(const std::string& baseURL);

// Bytes sent on a fresh connection and everything read back until the
// server closes it (or a second passes without data).
std::string RawExchange(int port, const std::string& request);

}  // namespace lumenveil::apitest
