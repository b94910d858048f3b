/*
 * Builds radar targets and a text feed from a proc-style file system. Network neighbours come from
 * the ARP table's complete entries, processes from the numeric folders, and the largest processes
 * by resident pages become targets. ScanSystemBlipsAt joins both lists, network first, and
 * SystemTelemetryFeedAt prints a header, kernel, load and memory lines, then one line per target.
 * A file that cannot be read only drops its part of the output.
 */
#include "system/telemetry.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <sstream>
#include <string_view>

#include "system/trim.h"

namespace lumenveil::telemetry {
namespace {

// Every angle is reduced modulo this, so it stays within [0, 2π).
constexpr double kTwoPi = 2 * std::numbers::pi;
// Process ids below this belong to the boot and the kernel's own threads.
constexpr long kFirstUserPid = 100;
// Only this many of the largest processes become targets.
constexpr size_t kMaxProcessBlips = 16;
// A process whose size cannot be read still appears, as a small one.
constexpr int64_t kUnknownRssPages = 100;
// The first lines of meminfo, which on Linux start with the total, free and available memory.
constexpr size_t kMeminfoLines = 6;

struct procEntry {
  long pid = 0;
  std::string name;
  int64_t rss = 0;  // resident size in pages
};

// An unopenable file or a read error gives std::nullopt; an empty file gives an empty string.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return content;
}

// Splits on runs of white space, so repeated spaces yield no empty fields.
std::vector<std::string> splitFields(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> fields;
  for (std::string field; stream >> field;) fields.push_back(std::move(field));
  return fields;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::vector<SystemBlip> networkBlips(const std::filesystem::path& arpTable) {
  std::ifstream file(arpTable);
  if (!file) return {};
  std::vector<SystemBlip> blips;
  std::string line;
  std::getline(file, line);  // the column header
  // Counts only the entries kept, so skipped rows leave no gaps in the spread. For k=1: distance
  // 0.35+0.19=0.54, angle 1.17 rad. For k=3: 0.35+fmod(0.57, 0.55)=0.37. Distance stays within
  // [0.35, 0.90).
  int k = 0;
  while (std::getline(file, line)) {
    const std::vector<std::string> fields = splitFields(line);
    // Flags 0x0 mark an incomplete entry: no neighbour answered there.
    if (fields.size() < 6 || fields[2] == "0x0") continue;
    ++k;
    blips.push_back(SystemBlip{
        .Label = fmt::format("{} ({})", fields[0], fields[5]),
        .SubLabel = "LAN Peer",
        .Distance = 0.35 + std::fmod(0.19 * k, 0.55),
        .Angle = std::fmod(1.17 * k, kTwoPi),
        .Load = 0.65,
        .Category = "net",
    });
  }
  return blips;
}

std::optional<long> userProcessId(const std::string& name) {
  // The digit-only check rejects names such as "self" and the signs or leading spaces that strtol
  // would accept.
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const long pid = std::strtol(name.c_str(), &end, 10);
  if (*end != '\0' || pid < kFirstUserPid) return std::nullopt;
  return pid;
}

// The second field of statm is the resident size in pages. A missing or short file counts as
// kUnknownRssPages, but a field that does not parse counts as 0.
int64_t residentPages(const std::filesystem::path& processDir) {
  const std::optional<std::string> statm = readWholeFile(processDir / "statm");
  if (!statm) return kUnknownRssPages;
  const std::vector<std::string> fields = splitFields(*statm);
  if (fields.size() < 2) return kUnknownRssPages;
  char* end = nullptr;
  errno = 0;
  const long long pages = std::strtoll(fields[1].c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || end == fields[1].c_str()) return 0;
  return pages;
}

std::vector<procEntry> processCandidates(const std::filesystem::path& procRoot) {
  std::error_code error;
  std::filesystem::directory_iterator entries(procRoot, error);
  if (error) return {};
  std::vector<procEntry> candidates;
  // An iteration error ends the scan and keeps the entries found so far.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::filesystem::directory_entry& entry = *entries;
    std::error_code typeError;
    if (!entry.is_directory(typeError)) continue;
    const std::optional<long> pid = userProcessId(entry.path().filename().string());
    if (!pid) continue;
    // Processes may end during the scan; their files then cannot be read.
    const std::optional<std::string> comm = readWholeFile(entry.path() / "comm");
    if (!comm) continue;
    std::string name(TrimSpace(*comm));
    // Drops kernel worker and migration threads by name.
    if (name.empty() || name.starts_with("kworker") || name.starts_with("migration")) continue;
    candidates.push_back(procEntry{*pid, std::move(name), residentPages(entry.path())});
  }
  return candidates;
}

std::vector<SystemBlip> processBlips(const std::filesystem::path& procRoot) {
  std::vector<procEntry> candidates = processCandidates(procRoot);
  // n is below 16 when fewer candidates exist. partial_sort puts only the first n in descending
  // rss order and leaves the rest unordered.
  const size_t n = std::min(kMaxProcessBlips, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n),
                    candidates.end(),
                    [](const procEntry& a, const procEntry& b) { return a.rss > b.rss; });
  std::vector<SystemBlip> blips;
  for (size_t j = 0; j < n; ++j) {
    const procEntry& process = candidates[j];
    // Each page counts as 4 KiB, so 25600 pages give 100 MB.
    const double megabytes = static_cast<double>(process.rss) * 4 / 1024;
    // With n=16, j=0 sits at 0.18 and j=15 at 0.874. The golden-ratio angle spreads neighbouring
    // ids apart. Load is 0.75 at 512 MB and reaches its cap of 1.0 from 768 MB.
    blips.push_back(SystemBlip{
        .Label = fmt::format("{} [{}]", process.name, process.pid),
        .SubLabel = fmt::format("{:.0f} MB", megabytes),
        // The largest process nearest the centre.
        .Distance = static_cast<double>(j) / static_cast<double>(n) * 0.74 + 0.18,
        .Angle = std::fmod(static_cast<double>(process.pid) * 0.6180339887 * std::numbers::pi * 2,
                           kTwoPi),
        .Load = std::min(1.0, megabytes / 1024 + 0.25),
        .Category = "proc",
    });
  }
  return blips;
}

std::string hostName() {
  char name[256] = {};
  // Passing one byte less than the zeroed buffer keeps the name terminated even when it is
  // truncated.
  if (::gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

std::string localTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!::localtime_r(&now, &local)) return {};
  char text[64] = {};
  // strftime returns 0 when the text does not fit, which gives an empty string.
  const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S %Z", &local);
  return std::string(text, length);
}

}  // namespace

std::vector<SystemBlip> ScanSystemBlipsAt(const std::string& procRoot) {
  const std::filesystem::path root(procRoot);
  std::vector<SystemBlip> blips = networkBlips(root / "net" / "arp");
  std::vector<SystemBlip> processes = processBlips(root);
  blips.insert(blips.end(), std::make_move_iterator(processes.begin()),
               std::make_move_iterator(processes.end()));
  return blips;
}

std::vector<SystemBlip> ScanSystemBlips() { return ScanSystemBlipsAt("/proc"); }

std::vector<std::string> SystemTelemetryFeedAt(const std::string& procRoot) {
  const std::filesystem::path root(procRoot);
  std::vector<std::string> lines;
  // This line is always added, even when the host name or time is empty, so the feed is never
  // empty.
  lines.push_back(fmt::format("LUMENVEIL WAYLAND TELEMETRY // NODE: {} // {}", upper(hostName()),
                              localTimeText()));
  if (auto version = readWholeFile(root / "version")) {
    lines.push_back(fmt::format("KERNEL: {}", TrimSpace(*version)));
  }
  if (auto loadavg = readWholeFile(root / "loadavg")) {
    lines.push_back(fmt::format("LOADAVG: {}", TrimSpace(*loadavg)));
  }
  if (std::ifstream meminfo(root / "meminfo"); meminfo) {
    std::string line;
    // i is tested before getline, so no extra line is consumed once the limit is reached.
    for (size_t i = 0; i < kMeminfoLines && std::getline(meminfo, line); ++i) {
      lines.push_back("MEM :: " + line);
    }
  }
  for (const SystemBlip& blip : ScanSystemBlipsAt(procRoot)) {
    // The label is left-aligned in 26 columns, and a load of 0.65 prints as ACT=65%.
    lines.push_back(fmt::format("RADAR [{}] {:<26} DIST={:.2f} ACT={:.0f}% ({})",
                                upper(blip.Category), blip.Label, blip.Distance, blip.Load * 100,
                                blip.SubLabel));
  }
  return lines;
}

std::vector<std::string> SystemTelemetryFeed() { return SystemTelemetryFeedAt("/proc"); }

}  // namespace lumenveil::telemetry
