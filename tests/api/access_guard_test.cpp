// Who may talk to the server: loopback Host and Origin only, the server's
// own user only, and bodies no larger than 1 MiB.
#include <unistd.h>

#include <filesystem>

#include "api/access_guard.h"
#include "api_fixture.h"
#include "system/process.h"

namespace lumenveil::apitest {
namespace {

TEST(LoopbackNamesTest, HostsAndOrigins) {
  struct Case {
    std::string host;
    bool loopback;
  };
  const Case hosts[] = {
      {"127.0.0.1:8642", true},  {"127.0.0.1", true},      {"127.200.3.4:80", true},
      {"localhost", true},       {"LocalHost:8642", true}, {"[::1]:8642", true},
      {"[::1]", true},           {"", false},              {"evil.example", false},
      {"evil.example:8642", false}, {"128.0.0.1:8642", false}, {"10.0.0.1", false},
      {"localhost.evil.example", false}, {"127.0.0.1.evil.example", false},
      {"[::2]:8642", false},     {"::1", false},           {"localhost:port", false},
      {"[::1]x", false},         {"127.0.0.1:", false},
  };
  for (const auto& c : hosts) {
    EXPECT_EQ(api::access::IsLoopbackHost(c.host), c.loopback) << c.host;
  }
  const Case origins[] = {
      {"http://127.0.0.1:8642", true}, {"http://localhost:5173", true}, {"http://[::1]:8642", true},
      {"http://localhost", true},      {"null", false},                 {"", false},
      {"https://evil.example", false}, {"http://evil.example:8642", false},
      {"file://", false},              {"http://127.0.0.1:8642/path", false},
  };
  for (const auto& c : origins) {
    EXPECT_EQ(api::access::IsLoopbackOrigin(c.host), c.loopback) << c.host;
  }
}

using AccessGuardTest = ApiTest;

// If any of these requests reached a handler, the body would switch mode to random. Comparing the
// configuration snapshot taken before and after the loop shows that the refusal comes first, for
// OPTIONS as well.
TEST_F(AccessGuardTest, ForeignHostOrOriginIsRefusedBeforeAnything) {
  struct Case {
    std::string method;
    httplib::Headers headers;
  };
  const Case cases[] = {
      {"GET", {{"Host", "evil.example:8642"}}},
      {"OPTIONS", {{"Host", "evil.example"}}},
      {"GET", {{"Origin", "http://evil.example"}}},
      {"OPTIONS", {{"Origin", "https://evil.example"}}},
      {"PUT", {{"Origin", "null"}}},
  };
  const std::string before = EncodeCompact(ToJson(config_->Get()));
  for (const auto& c : cases) {
    // Each case has exactly one header, so begin() names the offending value in the trace.
    SCOPED_TRACE(c.method + " " + c.headers.begin()->second);
    Answer answer = Send(c.method, "/api/config", R"({"mode":"random"})", c.headers);
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.contentType, "application/json");
    EXPECT_TRUE(answer.BodyJson()["error"].get<std::string>().starts_with("forbidden: "));
    // A refusal must not grant cross-origin access, so no Access-Control-Allow-Origin header may
    // appear.
    EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), "");
  }
  EXPECT_EQ(EncodeCompact(ToJson(config_->Get())), before);
}

// A loopback Origin is echoed back unchanged. Without an Origin the allow-origin header is absent,
// but the allowed-methods header is still sent.
TEST_F(AccessGuardTest, LoopbackOriginIsEchoedAndNoOriginGetsNone) {
  Answer withOrigin =
      Send("GET", "/api/config", "", {{"Origin", "http://localhost:8642"}, {"Host", "localhost:8642"}});
  EXPECT_EQ(withOrigin.status, 200);
  EXPECT_EQ(withOrigin.Header("Access-Control-Allow-Origin"), "http://localhost:8642");
  Answer without = Send("GET", "/api/config");
  EXPECT_EQ(without.status, 200);
  EXPECT_EQ(without.Header("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(without.Header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
}

TEST_F(AccessGuardTest, BodiesOverOneMiBAre413) {
  const std::string before = EncodeCompact(ToJson(config_->Get()));
  // 1 << 20 = 1048576 spaces is exactly the limit. Such a body is read in full and then fails to
  // decode, so 400 shows the limit is inclusive.
  const std::string exactly(1 << 20, ' ');
  Answer fits = Send("POST", "/api/config", exactly);
  EXPECT_EQ(fits.status, 400);  // read whole, then not decodable

  // One more byte declares a Content-Length of 1048577, which is over the limit, so the answer is
  // 413.
  Answer declared = Send("POST", "/api/config", exactly + " ");
  EXPECT_EQ(declared.status, 413);
  EXPECT_EQ(declared.contentType, "application/json");
  EXPECT_TRUE(declared.BodyJson().contains("error"));

  // A chunked body declares no length; it is cut off at the limit.
  std::string chunked =
      "POST /api/savers/glmatrix/params HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  const std::string chunk(64 * 1024, ' ');
  // Each chunk size line "10000" is hex for 65536. Seventeen chunks give 17 × 65536 = 1114112
  // bytes, so the cut happens inside the seventeenth chunk. Raw bytes are sent because this
  // request has to use chunked encoding.
  for (int i = 0; i < 17; ++i) chunked += "10000\r\n" + chunk + "\r\n";
  chunked += "0\r\n\r\n";
  std::string answer = RawExchange(port_, chunked);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer.substr(0, 200);
  // The configuration must be unchanged, so a cut-off body writes nothing.
  EXPECT_EQ(EncodeCompact(ToJson(config_->Get())), before);
}

// The request has neither Content-Length nor Transfer-Encoding. The body must count as empty at
// once; otherwise RawExchange would only return after its one-second wait with nothing read.
TEST_F(AccessGuardTest, PostWithoutLengthHasAnEmptyBodyInsteadOfWaitingForOne) {
  std::string answer = RawExchange(
      port_, "POST /api/savers/glmatrix/params HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
  // The answer text includes the status line and headers, so only its tail is compared with the
  // compact encoding of the decoder's empty-input error.
  EXPECT_TRUE(answer.ends_with(EncodeCompact(Json{{"error", ParseJson("").error().message}})))
      << answer;
}

// Another user's process on the same machine: as root, a throw-away system
// user runs curl against the server.
TEST_F(AccessGuardTest, ConnectionFromAnotherUserIsRefused) {
  // Creating a second user needs root, so the test is skipped rather than failed without it.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create a second user (useradd, runuser)";
  auto find = [&](const char* name) -> std::string {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
      auto path = std::filesystem::path(dir) / name;
      if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
  };
  const std::string useradd = find("useradd"), userdel = find("userdel");
  const std::string runuser = find("runuser"), curl = find("curl");
  if (useradd.empty() || userdel.empty() || runuser.empty() || curl.empty()) {
    GTEST_SKIP() << "useradd, userdel, runuser and curl are needed for a second user";
  }
  // The process id in the name keeps parallel runs from colliding on one user name.
  const std::string user = "lvapi" + std::to_string(getpid());
  auto added = process::Run({useradd, "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", user},
                            std::chrono::seconds(20));
  if (!added || *added != 0) GTEST_SKIP() << "useradd could not create " << user;
  // The destructor removes the user on every path out of the test once the user exists, including
  // a failed ASSERT, which returns early.
  struct RemoveUser {
    std::string userdel, user;
    ~RemoveUser() { (void)process::Run({userdel, user}, std::chrono::seconds(20)); }
  } removeUser{userdel, user};

  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/api/config";
  // curl's -w appends a newline and the status code after the body, so both the code and the error
  // text can be checked from one output.
  auto asOther = process::CaptureOutput(
      {runuser, "-u", user, "--", curl, "-s", "-w", "\n%{http_code}", url}, std::chrono::seconds(20));
  ASSERT_TRUE(asOther.has_value()) << asOther.error().message;
  EXPECT_TRUE(asOther->ends_with("\n403")) << *asOther;
  EXPECT_NE(asOther->find("\"error\":\"forbidden: "), std::string::npos) << *asOther;

  // The same request from the server's own user gets 200, which shows that the refusal above
  // depends on the user and not on the request.
  auto asOwner = process::CaptureOutput({curl, "-s", "-o", "/dev/null", "-w", "%{http_code}", url},
                                        std::chrono::seconds(20));
  ASSERT_TRUE(asOwner.has_value()) << asOwner.error().message;
  EXPECT_EQ(*asOwner, "200");
}

}  // namespace
}  // namespace lumenveil::apitest
