// The 23 built-in savers: ids, texts, accents and every tunable parameter,
// kept as one table of data.
#pragma once

#include <vector>

#include "core/records.h"

namespace lumenveil::catalog {

// The raw table, built afresh on every call (callers may change the records).
std::vector<Screensaver> BuiltinSavers();

// BuiltinSavers completed for use: Engine defaulted from Source (or
// "native"), PreviewGrad derived from the accent colour, and every option's
// empty ID or Value filled from the other.
std::vector<Screensaver> BuiltinScreensavers();

}  // namespace lumenveil::catalog
