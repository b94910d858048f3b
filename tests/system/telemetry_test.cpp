// Telemetry over a fixture process file system, and a smoke run over /proc.
#include "system/telemetry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "observation_fixtures.h"

namespace lumenveil::testing {
namespace {

using ::testing::ElementsAre;
using telemetry::ScanSystemBlips;
using telemetry::ScanSystemBlipsAt;
using telemetry::SystemTelemetryFeed;
using telemetry::SystemTelemetryFeedAt;
using ::testing::StartsWith;

// Header row of an ARP table; the scan skips it and does not treat it as a neighbour.
constexpr char kArpHeader[] =
    "IP address       HW type     Flags       HW address            Mask     Device\n";

// Builds a row with six whitespace-separated fields: address, hardware type, flags, hardware
// address, mask and device.
std::string arpLine(const std::string& ip, const std::string& flags, const std::string& device) {
  return ip + "      0x1         " + flags + "         aa:bb:cc:dd:ee:ff     *        " + device +
         "\n";
}

// Builds a fake process tree inside a temporary folder; Root is passed to the *At functions
// instead of /proc.
class FixtureProc {
 public:
  void Arp(const std::string& table) { WriteFile(dir_.Path() / "net" / "arp", table); }
  // With no statm text the statm file is left out, so the process's size cannot be read.
  void Process(int pid, const std::string& comm, const std::optional<std::string>& statm) {
    const std::filesystem::path processDir = dir_.Path() / std::to_string(pid);
    std::filesystem::create_directories(processDir);
    WriteFile(processDir / "comm", comm);
    if (statm) WriteFile(processDir / "statm", *statm);
  }
  void File(const std::string& name, const std::string& content) {
    WriteFile(dir_.Path() / name, content);
  }
  std::string Root() const { return dir_.Path().string(); }

 private:
  TempDir dir_;
};

struct Expected {
  std::string label;
  std::string subLabel;
  double distance;
  double angle;
  double load;
  std::string category;
};

// Compares blips in order; numbers are matched to within 1e-4.
void expectBlips(const std::vector<SystemBlip>& actual, const std::vector<Expected>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(expected[i].label);
    EXPECT_EQ(actual[i].Label, expected[i].label);
    EXPECT_EQ(actual[i].SubLabel, expected[i].subLabel);
    EXPECT_NEAR(actual[i].Distance, expected[i].distance, 1e-4);
    EXPECT_NEAR(actual[i].Angle, expected[i].angle, 1e-4);
    EXPECT_NEAR(actual[i].Load, expected[i].load, 1e-4);
    EXPECT_EQ(actual[i].Category, expected[i].category);
  }
}

// Only the complete entries are numbered: rows with flags 0x0 and rows with too few fields are
// skipped without using up a number. The expected angle grows by 1.17 per number and wraps past
// 2π; the sixth entry has 6 × 1.17 = 7.02, and 7.02 − 2π ≈ 0.736815.
TEST(TelemetryTest, ArpNeighboursAreNumberedOverCompleteEntriesOnly) {
  FixtureProc proc;
  proc.Arp(std::string(kArpHeader) + arpLine("192.168.1.1", "0x2", "wlan0") +
           arpLine("192.168.1.50", "0x0", "wlan0") +  // incomplete: skipped, not counted
           "192.168.1.51 0x1 0x2\n" +                  // too few fields
           arpLine("10.0.0.2", "0x2", "eth0") + arpLine("10.0.0.3", "0x6", "eth0") +
           arpLine("10.0.0.4", "0x2", "eth0") + arpLine("10.0.0.5", "0x2", "eth0") +
           arpLine("10.0.0.6", "0x2", "eth1"));
  expectBlips(ScanSystemBlipsAt(proc.Root()),
              {
                  {"192.168.1.1 (wlan0)", "LAN Peer", 0.54, 1.17, 0.65, "net"},
                  {"10.0.0.2 (eth0)", "LAN Peer", 0.73, 2.34, 0.65, "net"},
                  {"10.0.0.3 (eth0)", "LAN Peer", 0.37, 3.51, 0.65, "net"},
                  {"10.0.0.4 (eth0)", "LAN Peer", 0.56, 4.68, 0.65, "net"},
                  {"10.0.0.5 (eth0)", "LAN Peer", 0.75, 5.85, 0.65, "net"},
                  {"10.0.0.6 (eth1)", "LAN Peer", 0.39, 0.736815, 0.65, "net"},
              });

  // A table with only the header row yields no blips.
  proc.Arp(kArpHeader);
  EXPECT_TRUE(ScanSystemBlipsAt(proc.Root()).empty());
}

TEST(TelemetryTest, LargestUserProcessesNearestTheCentre) {
  FixtureProc proc;
  proc.Process(1, "systemd\n", "5000 999999 0");           // below 100
  proc.Process(99, "early\n", "5000 999999 0");            // below 100
  proc.Process(200, "kworker/0:1-events\n", "0 999999");   // kernel worker
  proc.Process(201, "migration/0\n", "0 999999");          // migration thread
  proc.Process(500, "\n", "0 999999");                     // no name
  // The second statm field is the page count used for size. 262144 pages show as 1024 MB, so each
  // page counts as 4 KiB, and bash's 25600 pages show as 100 MB.
  proc.Process(300, "bash\n", "1000 25600 300 10 0 200 0\n");
  proc.Process(100, "firefox\n", "900000 262144 1 2 0 3 0\n");
  proc.Process(400, "nostatm\n", std::nullopt);  // size unknown: 100 pages
  proc.Process(800, " weird \n", "10 abc\n");     // size unreadable: 0
  // A folder whose name is not numeric, such as "self", is not treated as a process.
  std::filesystem::create_directories(std::filesystem::path(proc.Root()) / "self");
  proc.File("900", "a file, not a process folder");
  std::filesystem::create_directories(std::filesystem::path(proc.Root()) / "600");  // no comm

  // Load is the page count over the largest page count plus 0.25, capped at 1: bash gives 0.25 +
  // 25600/262144 = 0.347656, and firefox is capped at 1.0. Distance is 0.18 + 0.74 × rank / 4,
  // which gives 0.18, 0.365, 0.55 and 0.735.
  expectBlips(ScanSystemBlipsAt(proc.Root()),
              {
                  {"firefox [100]", "1024 MB", 0.18, 5.047904, 1.0, "proc"},
                  {"bash [300]", "100 MB", 0.365, 2.577341, 0.347656, "proc"},
                  {"nostatm [400]", "0 MB", 0.55, 1.342060, 0.250381, "proc"},
                  {"weird [800]", "0 MB", 0.735, 2.684120, 0.25, "proc"},
              });
}

TEST(TelemetryTest, KeepsTheSixteenLargestProcessesAfterTheNeighbours) {
  FixtureProc proc;
  proc.Arp(std::string(kArpHeader) + arpLine("192.168.1.1", "0x2", "wlan0"));
  // Worker i has 1000 × (i + 1) pages, so worker19 is the largest and worker4 is the sixteenth
  // largest; workers 0 to 3 are dropped.
  for (int i = 0; i < 20; ++i) {
    proc.Process(1000 + i, "worker" + std::to_string(i) + "\n",
                 "1 " + std::to_string(1000 * (i + 1)) + "\n");
  }
  const std::vector<SystemBlip> blips = ScanSystemBlipsAt(proc.Root());
  ASSERT_EQ(blips.size(), 17u);
  EXPECT_EQ(blips[0].Category, "net");
  EXPECT_EQ(blips[1].Label, "worker19 [1019]");
  EXPECT_EQ(blips[16].Label, "worker4 [1004]");
  // The last kept process has rank 15 of 16.
  EXPECT_NEAR(blips[16].Distance, 15.0 / 16 * 0.74 + 0.18, 1e-9);
}

TEST(TelemetryTest, FeedHasSystemLinesThenRadarLines) {
  FixtureProc proc;
  proc.Arp(std::string(kArpHeader) + arpLine("192.168.1.1", "0x2", "wlan0"));
  proc.Process(100, "firefox\n", "900000 262144\n");
  proc.Process(4242, "a-very-long-process-name\n", "1 25600\n");
  proc.File("version", "Linux version 6.1.0-test (gcc 12)\n");
  proc.File("loadavg", "0.52 0.58 0.59 1/123 4567\n");
  proc.File("meminfo",
            "MemTotal:       16318420 kB\nMemFree:         1234567 kB\nMemAvailable:    "
            "8000000 kB\nBuffers:          100000 kB\nCached:          4000000 kB\nSwapCached:  "
            "          0 kB\nActive:          5000000 kB\nInactive:        3000000 kB\n");

  const std::vector<std::string> feed = SystemTelemetryFeedAt(proc.Root());
  // One header, one kernel line, one loadavg line, six MEM lines and three radar lines make 12;
  // Active and Inactive, the seventh and eighth meminfo lines, do not appear.
  ASSERT_EQ(feed.size(), 12u);
  EXPECT_TRUE(std::regex_match(
      feed[0], std::regex("LUMENVEIL WAYLAND TELEMETRY // NODE: [^a-z]* // "
                          "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} \\S+")))
      << feed[0];
  EXPECT_EQ(feed[1], "KERNEL: Linux version 6.1.0-test (gcc 12)");
  EXPECT_EQ(feed[2], "LOADAVG: 0.52 0.58 0.59 1/123 4567");
  EXPECT_EQ(feed[3], "MEM :: MemTotal:       16318420 kB");
  EXPECT_EQ(feed[8], "MEM :: SwapCached:            0 kB");
  EXPECT_THAT(std::vector(feed.begin() + 9, feed.end()),
              ElementsAre("RADAR [NET] 192.168.1.1 (wlan0)        DIST=0.54 ACT=65% (LAN Peer)",
                          "RADAR [PROC] firefox [100]              DIST=0.18 ACT=100% (1024 MB)",
                          "RADAR [PROC] a-very-long-process-name [4242] DIST=0.55 ACT=35% (100 MB)"));
}

TEST(TelemetryTest, FeedWithoutSystemFilesKeepsHeaderAndNeighbours) {
  FixtureProc proc;
  proc.Arp(std::string(kArpHeader) + arpLine("192.168.1.1", "0x2", "wlan0"));
  // With no version, loadavg or meminfo files, only the header and the neighbour lines remain.
  const std::vector<std::string> feed = SystemTelemetryFeedAt(proc.Root());
  ASSERT_EQ(feed.size(), 2u);
  EXPECT_THAT(feed[0], StartsWith("LUMENVEIL WAYLAND TELEMETRY // NODE: "));
  EXPECT_THAT(feed[1], StartsWith("RADAR [NET] 192.168.1.1 (wlan0)"));

  // A root that does not exist still gives the header line.
  EXPECT_EQ(SystemTelemetryFeedAt((std::filesystem::path(proc.Root()) / "missing").string()).size(),
            1u);
}

// Checks only rules that hold on any machine, since the real process list differs from host to
// host.
TEST(TelemetryTest, RealProcGivesNeighboursThenAtMostSixteenProcesses) {
  const std::vector<SystemBlip> blips = ScanSystemBlips();
  size_t processes = 0;
  double lastDistance = 0;
  for (const SystemBlip& blip : blips) {
    if (blip.Category == "net") {
      EXPECT_EQ(processes, 0u) << "a neighbour after a process: " << blip.Label;
      continue;
    }
    ASSERT_EQ(blip.Category, "proc");
    ++processes;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(blip.Label, match, std::regex(R"(.+ \[(\d+)\])"))) << blip.Label;
    EXPECT_GE(std::stol(match[1]), 100);
    // Processes come out in order of non-decreasing distance from the centre.
    EXPECT_GE(blip.Distance, lastDistance);
    lastDistance = blip.Distance;
    EXPECT_GE(blip.Load, 0.25);
    EXPECT_LE(blip.Load, 1.0);
  }
  EXPECT_LE(processes, 16u);

  const std::vector<std::string> feed = SystemTelemetryFeed();
  ASSERT_FALSE(feed.empty());
  EXPECT_THAT(feed[0], StartsWith("LUMENVEIL WAYLAND TELEMETRY // NODE: "));
  EXPECT_THAT(feed, ::testing::Contains(StartsWith("KERNEL: Linux")));
}

}  // namespace
}  // namespace lumenveil::testing
