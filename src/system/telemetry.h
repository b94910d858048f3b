// Live system telemetry for the radar and terminal savers: network
// neighbours and busy processes as radar targets, and a feed of system lines.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace lumenveil::telemetry {

// Network blips first, then process blips; empty when nothing was found.
std::vector<SystemBlip> ScanSystemBlips();

// Never empty: at least the header line.
std::vector<std::string> SystemTelemetryFeed();

// The same, reading the process file system mounted at `procRoot` instead of
// "/proc" (its net/arp, version, loadavg, meminfo and process folders).
std::vector<SystemBlip> ScanSystemBlipsAt(const std::string& procRoot);
std::vector<std::string> SystemTelemetryFeedAt(const std::string& procRoot);

}  // namespace lumenveil::telemetry
