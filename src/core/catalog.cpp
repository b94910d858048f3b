// The built-in savers as one table: every record and parameter is data here,
// and the code below only turns rows into records and completes them.
#include "core/catalog.h"

#include <string>
#include <utility>

namespace lumenveil::catalog {
namespace {

// A choice as written in the table: the stored value and the label shown for it. Choice turns each
// one into a SelectOption.
struct OptionRow {
  // Becomes the option's Value and, after completion in BuiltinScreensavers, its ID as well.
  std::string value;
  std::string label;
};

// Builds a slider parameter from numbers copied as given. For Range("speed", "Fall Speed", 1, 0.2,
// 3, 0.1, "Slow", "Warp") the slider runs from 0.2 to 3 in steps of 0.1, starts at 1, and labels
// its ends Slow and Warp. The end labels are optional and stay empty when omitted, as in the
// glmatrix glow row.
SaverParam Range(std::string id, std::string label, double defaultValue, double min, double max, double step,
                 std::string lowLabel = "", std::string highLabel = "") {
  // Fields not set here keep SaverParam's own defaults.
  SaverParam param;
  param.ID = std::move(id);
  param.Label = std::move(label);
  // Type is the string that tells the kinds of control apart: "range" here, "boolean" in Toggle
  // and "select" in Choice.
  param.Type = "range";
  // Default takes a double here, a bool in Toggle and a string in Choice.
  param.Default = defaultValue;
  param.Min = min;
  param.Max = max;
  // Step is the slider increment; for example, gridSize in the pipes3d row moves 8, 10, and so on
  // up to 22.
  param.Step = step;
  param.LowLabel = std::move(lowLabel);
  param.HighLabel = std::move(highLabel);
  return param;
}

// Builds an on/off parameter; it sets none of the range, step, label or option fields.
SaverParam Toggle(std::string id, std::string label, bool defaultValue) {
  SaverParam param;
  param.ID = std::move(id);
  param.Label = std::move(label);
  param.Type = "boolean";
  // The bool itself is the default, for example true for the glmatrix mode3d toggle.
  param.Default = defaultValue;
  return param;
}

// Options are declared by value only; completion gives each its id.
SaverParam Choice(std::string id, std::string label, std::string defaultValue, std::vector<OptionRow> options) {
  // Builds a pick-one parameter; defaultValue names an option by its value, for example "matrix"
  // for the glmatrix palette.
  SaverParam param;
  param.ID = std::move(id);
  param.Label = std::move(label);
  // In the table, each Choice lists its options inline as {value, label} pairs.
  param.Type = "select";
  param.Default = std::move(defaultValue);
  // Options keep table order. Each row's strings are moved out, so the by-value options vector is
  // left holding empty strings, which nothing reads afterwards.
  for (auto& option : options) {
    // Only Label and Value are set here; ID stays empty until BuiltinScreensavers copies Value
    // into it.
    SelectOption choice;
    choice.Label = std::move(option.label);
    choice.Value = std::move(option.value);
    param.Options.push_back(std::move(choice));
  }
  return param;
}

// One table row, with fields in the order the brace lists in savers() use: id, name, category,
// year, accent, author, tags, description, params.
struct SaverRow {
  // Becomes the record ID, which FindSaver matches exactly and case-sensitively.
  std::string id;
  // HackDiscovery::Discover receives the lower-cased id and name of each built-in. A hack matching
  // one of them stays in the catalogue with " (XScreenSaver)" added to its Name.
  std::string name;
  std::string category;
  // Years are kept as text, such as "1999", and copied into the record unparsed.
  std::string year;
  // A CSS hex colour. BuiltinScreensavers also uses it as the end colour of the preview gradient.
  std::string accent;
  std::string author;
  // Copied into the record in the order listed.
  std::vector<std::string> tags;
  std::string description;
  // Parameters in their listed order, built with Range, Toggle and Choice.
  std::vector<SaverParam> params;
};

// Builds the whole table afresh on each call and returns it by value, and row order becomes
// catalogue order. The first row's id, "glmatrix", is also the id PickRandomSaver falls back to
// when it has nothing to choose from.
std::vector<SaverRow> savers() {
  // Adjacent string literals inside a row join into one description string at compile time.
  return {
      {"glmatrix", "GLMatrix", "Matrix & Cyber", "1999", "#10b981", "After the XScreenSaver hack",
       {"3D", "Matrix", "OpenGL", "Cyberpunk", "Classic"},
       "3D rendering of the dropping katakana glyph code from The Matrix with volumetric phosphor glow, depth fog, "
       "and camera drift.",
       {Range("speed", "Fall Speed", 1, 0.2, 3, 0.1, "Slow", "Warp"),
        Range("density", "Stream Density", 75, 20, 160, 5, "Sparse", "Dense"),
        Toggle("mode3d", "3D Camera Sway & Depth", true),
        Choice("colorMode", "Phosphor Palette", "matrix",
               {{"matrix", "Matrix Emerald (P31)"},
                {"amber", "Amber Terminal (P3)"},
                {"cyan", "Cyber Cyan"},
                {"red", "Crimson Red"}}),
        Range("glow", "CRT Bloom Intensity", 0.8, 0, 1.5, 0.1)}},
      {"flurry", "Flurry", "3D OpenGL Classics", "2002", "#ec4899", "After the classic desktop saver",
       {"Particles", "Glow", "OpenGL", "Smooth"},
       "Luminous multi-stream particle smoke trails swirling around an oscillating gravitational attractor with "
       "additive color blending.",
       {Range("streams", "Smoke Streams", 5, 1, 12, 1),
        Range("speed", "Turbulence Speed", 1, 0.2, 2.5, 0.1),
        Choice("preset", "Color Preset", "rainbow",
               {{"rainbow", "Classic Rainbow"},
                {"fire", "Fire & Ember"},
                {"water", "Deep Ocean"},
                {"psychedelic", "Psychedelic"}}),
        Range("trailLength", "Persistence / Trail", 0.92, 0.75, 0.98, 0.01)}},
      {"pipes3d", "3D Pipes", "3D OpenGL Classics", "1997", "#3b82f6", "After the classic OpenGL desktop saver",
       {"3D", "Retro", "Geometry", "SGI"},
       "Self-building 3D metallic plumbing networks with ball joints, 90-degree elbows, valves, and occasional Utah "
       "teapot Easter eggs.",
       {Range("pipeCount", "Concurrent Pipe Builders", 4, 1, 8, 1),
        Range("speed", "Growth Speed", 1.2, 0.3, 3, 0.1),
        Range("gridSize", "3D Lattice Size", 14, 8, 22, 2),
        Toggle("rotateCamera", "Orbiting 3D Camera", true),
        Toggle("joints", "Ball Joints at Elbows", true)}},
      {"boing", "Amiga Boing", "Retro & Whimsical", "1984", "#ef4444", "After the Amiga bouncing-ball demo",
       {"Amiga", "3D", "Retro", "1984"},
       "Faithful recreation of the iconic 1984 Amiga 1000 bouncing red-and-white checkered sphere with purple "
       "wireframe room grid and drop shadow.",
       {Range("speed", "Bounce Velocity", 1, 0.3, 2.5, 0.1),
        Range("spinSpeed", "Sphere Rotation", 1, 0.1, 3, 0.1),
        Toggle("showGrid", "Amiga Wireframe Grid", true),
        Toggle("scanlines", "CRT Scanlines", true)}},
      {"flyingtoasters", "Flying Toasters", "Retro & Whimsical", "1989", "#f59e0b", "After the After Dark classic",
       {"After Dark", "Retro", "Whimsical", "3D"},
       "Chrome 3D/isometric winged toasters with flapping feather wings and freshly toasted bread slices soaring "
       "through the midnight sky.",
       {Range("toasters", "Toaster Count", 14, 4, 35, 1),
        Range("toast", "Slices of Toast", 12, 0, 30, 1),
        Range("speed", "Flight Speed", 1, 0.3, 2.5, 0.1),
        Choice("toastiness", "Toast Darkness", "golden",
               {{"light", "Lightly Warm"}, {"golden", "Golden Brown"}, {"dark", "Extra Crispy"}})}},
      {"starwars", "StarWars Crawl", "3D OpenGL Classics", "1998", "#eab308", "After the XScreenSaver hack",
       {"3D", "Text", "Space", "Classic"},
       "Perspective-warped golden text receding into a deep starfield, streaming live system logs, kernel release "
       "notes, or custom lore.",
       {Range("speed", "Scroll Speed", 1, 0.3, 3, 0.1),
        Range("stars", "Background Stars", 400, 100, 1000, 50),
        Choice("textSource", "Text Source", "unix_lore",
               {{"unix_lore", "Unix & Wayland Rebellion Lore"},
                {"system", "System Kernel & Uptime Status"},
                {"jargon", "Hacker Jargon File"}})}},
      {"geodesicgears", "Geodesic Gears", "3D OpenGL Classics", "1999", "#06b6d4", "After the XScreenSaver hack",
       {"3D", "Mechanical", "Gears", "OpenGL"},
       "Precision-meshed 3D planetary and involute gears rotating in synchronized mechanical harmony with specular "
       "metallic shading.",
       {Range("speed", "RPM Speed", 1, 0.2, 3, 0.1),
        Range("gearCount", "Gear Complexity", 9, 3, 18, 1),
        Toggle("wireframe", "CAD Blueprint Wireframe", false)}},
      {"attractors", "Strange Attractors", "Space & Physics", "1997", "#a855f7", "After the classic chaos demos",
       {"Chaos", "Math", "3D", "Physics"},
       "Real-time Runge-Kutta integration of 3D chaotic differential equations (Lorenz, Rössler, Aizawa, and Thomas "
       "attractors) with glowing ribbon trails.",
       {Choice("system", "Chaotic System", "lorenz",
               {{"lorenz", "Lorenz Butterfly"},
                {"aizawa", "Aizawa Sphere"},
                {"thomas", "Thomas Cyclically Symmetric"},
                {"rossler", "Rössler Attractor"}}),
        Range("particles", "Particle Count", 1200, 200, 3000, 100),
        Range("speed", "Integration Timestep", 1, 0.2, 2.5, 0.1)}},
      {"hyperspace", "Hyperspace", "Space & Physics", "2001", "#6366f1", "After the classic warp saver",
       {"Space", "Warp", "3D", "Shaders"},
       "Hurtling through a relativistic cosmic wormhole with volumetric nebula clouds, Doppler-shifted star streaks, "
       "and relativistic aberration.",
       {Range("warpSpeed", "Warp Velocity", 1.2, 0.2, 4, 0.1),
        Range("starCount", "Star Density", 800, 200, 2000, 100),
        Toggle("nebula", "Cosmic Nebula Tunnel", true)}},
      {"maze3d", "3D Maze", "3D OpenGL Classics", "1995", "#d97706", "After the classic desktop saver",
       {"3D", "Raycaster", "Retro", "1995"},
       "First-person raycasted/3D navigation through a procedurally generated brick labyrinth with floating "
       "polyhedra, ceiling lights, and 180-degree turns.",
       {Range("speed", "Walk Speed", 1, 0.4, 2.5, 0.1),
        Choice("wallTheme", "Wall Texture Theme", "brick",
               {{"brick", "Classic 1995 Red Brick"}, {"stone", "Dungeon Stone"}, {"cyber", "Sci-Fi Cyber Grid"}}),
        Toggle("minimap", "Show Corner Automap", true)}},
      {"sonar", "Sonar Radar", "Matrix & Cyber", "1998", "#22c55e", "After the XScreenSaver hack",
       {"Radar", "Network", "System", "Retro"},
       "P7 long-persistence phosphor radar scope sweeping 360 degrees to plot real live Linux processes, CPU usage, "
       "and local network neighbors.",
       {Range("sweepSpeed", "Sweep RPM", 1, 0.3, 3, 0.1),
        Choice("targetMode", "Radar Targets", "both",
               {{"both", "Processes + Local Subnet Hosts"},
                {"processes", "Active Linux Processes Only"},
                {"network", "Local Network ARP/Ping Only"}}),
        Toggle("showLabels", "Target Callsign Labels", true)}},
      {"xanalogtv", "XAnalogTV", "Matrix & Cyber", "2003", "#38bdf8", "After the XScreenSaver hack",
       {"CRT", "Analog", "Retro", "Glitch"},
       "Detailed simulation of an aging analog NTSC cathode-ray tube television surfing between SMPTE color bars, "
       "Indian-head test patterns, and RF static.",
       {Range("noise", "RF Snow / Static", 0.25, 0, 1, 0.05),
        Toggle("channelFlip", "Auto Channel Surfing", true),
        Toggle("curvature", "CRT Barrel Distortion", true)}},
      {"bsod", "BSOD (Crash Screens)", "Retro & Whimsical", "1998", "#2563eb", "After the XScreenSaver hack",
       {"Retro", "Humor", "OS", "Classic"},
       "Cycles through authentic historical operating system crash screens: Amiga Guru Meditation, Windows NT BSOD, "
       "Classic Mac Sad Mac, Linux Kernel Panic, and Solaris.",
       {Choice("osChoice", "Crash System", "cycle",
               {{"cycle", "Cycle All Classic OSes"},
                {"amiga", "Amiga Guru Meditation"},
                {"windows", "Windows NT 4.0 / 98 BSOD"},
                {"linux", "Linux Kernel Panic (Oops)"},
                {"mac", "Macintosh Sad Mac (0F0064)"}}),
        Range("interval", "Hold Duration (sec)", 12, 5, 60, 1)}},
      {"epicycle", "Epicycle", "Geometric & Fractal", "1998", "#f43f5e", "After the XScreenSaver hack",
       {"Math", "Geometric", "Fourier", "2D"},
       "Ptolemaic system of nested rotating circles (Fourier epicycles) tracing intricate, glowing Lissajous and "
       "Spirograph-like harmonic curves.",
       {Range("harmonics", "Epicycle Circles", 6, 2, 14, 1),
        Range("speed", "Angular Velocity", 1, 0.2, 3, 0.1),
        Toggle("showArms", "Show Epicycle Radii & Gears", true)}},
      {"mandelbrot", "Mandelbrot Deep Zoom", "Geometric & Fractal", "2000", "#c084fc", "After the classic fractal explorers",
       {"Fractal", "Math", "Shaders", "Infinite"},
       "Continuous smooth-shaded fractal explorer zooming infinitely into Seahorse Valley, Elephant Valley, and "
       "spiraling Julia sets.",
       {Range("speed", "Zoom Speed", 1, 0.2, 3, 0.1),
        Choice("palette", "Color Map", "electric",
               {{"electric", "Electric Ultra"}, {"gold", "Magma Gold"}, {"rainbow", "Psychedelic Cycle"}}),
        Toggle("juliaMorph", "Julia Set Morphing Mode", false)}},
      {"galaxy", "Galaxy Collision", "Space & Physics", "1994", "#818cf8", "After the XScreenSaver hack",
       {"Astrophysics", "N-Body", "3D", "Space"},
       "N-body gravitational simulation of spinning spiral galaxies colliding, ripping tidal tails of stars across "
       "intergalactic space.",
       {Range("galaxies", "Number of Galaxies", 3, 2, 5, 1),
        Range("starsPerGalaxy", "Stars per Galaxy", 600, 200, 1500, 100),
        Range("speed", "Simulation Speed", 1, 0.3, 2.5, 0.1)}},
      {"gameoflife", "Conway's Game of Life", "Geometric & Fractal", "1970", "#14b8a6", "After the classic cellular automaton",
       {"Cellular Automata", "Math", "Grid", "Classic"},
       "High-speed cellular automaton seeded with Gosper glider guns, spaceships, pulsars, and r-pentominoes with "
       "thermal age coloring.",
       {Range("cellSize", "Cell Size (px)", 8, 4, 20, 2),
        Range("speed", "Generations / Sec", 20, 5, 60, 5),
        Toggle("autoSeed", "Inject Glider Guns Periodically", true)}},
      {"pyro", "Pyro Fireworks", "Space & Physics", "1992", "#fb923c", "After the XScreenSaver hack",
       {"Particles", "Physics", "Classic", "1992"},
       "One of the earliest XScreenSaver modules (1992): ballistic aerial shells bursting into chrysantheum, willow, "
       "and double-ring star cascades.",
       {Range("frequency", "Launch Rate", 1.2, 0.3, 3, 0.1),
        Range("particles", "Sparks per Shell", 120, 40, 250, 20),
        Range("gravity", "Gravity Strength", 1, 0.3, 2, 0.1)}},
      {"rorschach", "Rorschach Inkblots", "Geometric & Fractal", "1992", "#94a3b8", "After the XScreenSaver hack",
       {"Fractal", "Symmetry", "Organic", "1992"},
       "Simulates psychological inkblot test cards via bilateral fractal Brownian motion walks that slowly morph and "
       "dissolve.",
       {Range("complexity", "Iteration Depth", 7, 3, 12, 1),
        Toggle("quadSymmetry", "4-Way Kaleidoscope Symmetry", false),
        Toggle("colored", "Chromatic Ink Palette", true)}},
      {"mystify", "Mystify / Qix", "Geometric & Fractal", "1991", "#34d399", "After the classic desktop saver",
       {"Lines", "Retro", "Vector", "Neon"},
       "Bouncing geometric neon polygon ribbons ricocheting across the display with phosphor persistence trails.",
       {Range("polygons", "Polygon Count", 3, 1, 6, 1),
        Range("vertices", "Vertices per Polygon", 4, 2, 8, 1),
        Range("trailCount", "Echo Trail Lines", 18, 4, 45, 2),
        Range("speed", "Bounce Speed", 1, 0.2, 3, 0.1)}},
      {"molecule", "Molecule 3D", "3D OpenGL Classics", "2001", "#2dd4bf", "After the XScreenSaver hack",
       {"Chemistry", "3D", "Science", "OpenGL"},
       "3D CPK ball-and-stick molecular structure renderer rotating organic compounds: Buckminsterfullerene (C60), "
       "Caffeine, DNA Double Helix, and Benzene.",
       {Choice("compound", "Molecule Structure", "cycle",
               {{"cycle", "Cycle All Molecules"},
                {"buckyball", "Buckyball (C60 Fullerene)"},
                {"dna", "DNA Double Helix"},
                {"caffeine", "Caffeine (C8H10N4O2)"},
                {"diamond", "Diamond Crystal Lattice"}}),
        Range("spinSpeed", "Rotation Speed", 1, 0.2, 3, 0.1),
        Toggle("showLabels", "Atom Element Symbols", true)}},
      {"phosphor", "Phosphor Terminal", "Matrix & Cyber", "1999", "#4ade80", "After the XScreenSaver hack",
       {"Terminal", "CRT", "Retro", "Unix"},
       "Vintage glass-teletype terminal emulator with decaying P1 green or P3 amber phosphor typing live system "
       "telemetry and classic Unix documentation at 300–9600 baud.",
       {Range("baud", "Baud Rate Speed", 2400, 300, 9600, 300),
        Choice("phosphorColor", "CRT Tube Type", "green",
               {{"green", "DEC VT100 Green (P1)"}, {"amber", "IBM 3278 Amber (P3)"}, {"white", "Paper White (P4)"}}),
        Range("fontScale", "Character Scale", 1, 0.7, 1.8, 0.1)}},
      {"chessopenings", "Chess Openings", "Retro & Whimsical", "2026", "#f59e0b", "Original lumenveil saver",
       {"Chess", "Openings", "Grandmaster", "Strategy", "Classic"},
       "True 3D rendered grandmaster chess openings (consistent with XScreenSaver endgame) featuring 3D Staunton "
       "pieces, specular wood-grain board, parabolic move arcs, smooth camera orbit, and move notation.",
       {Range("speed", "Move Playback Speed", 1, 0.3, 2.5, 0.1),
        Choice("theme", "Board Theme", "walnut",
               {{"walnut", "Classic Walnut Wood"},
                {"tournament", "Tournament Green & Buff"},
                {"cyber", "Cyber Neon Dark"},
                {"marble", "Monochrome Marble"}}),
        Choice("perspective", "Camera Perspective", "3d",
               {{"3d", "3D Continuous Orbit (Endgame Style)"},
                {"fixed", "3D Fixed Player Perspective"},
                {"2d", "2D Overhead Broadcast"}}),
        Choice("opening", "Opening Selection", "cycle",
               {{"cycle", "Cycle Through All Openings"},
                {"random", "Random Opening Each Round"},
                {"najdorf", "Sicilian: Najdorf Variation (B90)"},
                {"berlin", "Ruy Lopez: Berlin Defense (C65)"},
                {"queens_gambit", "Queen's Gambit: Tartakower (D58)"},
                {"giuoco_piano", "Italian Game: Giuoco Piano (C54)"},
                {"kings_indian", "King's Indian: Classical (E97)"},
                {"french_winawer", "French Defense: Winawer (C18)"},
                {"caro_kann", "Caro-Kann: Classical (B18)"},
                {"grunfeld", "Grünfeld Defense: Exchange (D85)"},
                {"kings_gambit", "King's Gambit Accepted (C34)"},
                {"nimzo_indian", "Nimzo-Indian: Rubinstein (E40)"},
                {"english", "English Opening: Symmetrical (A34)"},
                {"scotch", "Scotch Game: Mieses (C45)"}}),
        Toggle("showCoordinates", "Board Coordinates (Rank/File)", true)}},
  };
}

// The end colour of the preview gradient for a record whose AccentColor is empty.
constexpr const char* kDefaultAccent = "#0ea5e9";

}  // namespace

// Turns each table row into a Screensaver, in row order, with Source "native" and Installed set.
// Engine and PreviewGrad are left for BuiltinScreensavers to fill.
std::vector<Screensaver> BuiltinSavers() {
  std::vector<Screensaver> records;
  // The temporary table returned by savers() lives until the loop ends. Each field is moved out of
  // its row rather than copied, because the table is discarded afterwards.
  for (auto& row : savers()) {
    Screensaver saver;
    // ID, Name, Category, Description, Author, Year, Tags, AccentColor and Params come straight
    // from the row, unchanged.
    saver.ID = std::move(row.id);
    saver.Name = std::move(row.name);
    saver.Category = std::move(row.category);
    // Every built-in record gets Source "native", which BuiltinScreensavers then copies into
    // Engine.
    saver.Source = "native";
    saver.Description = std::move(row.description);
    saver.Author = std::move(row.author);
    saver.Year = std::move(row.year);
    saver.Tags = std::move(row.tags);
    saver.AccentColor = std::move(row.accent);
    // Params are moved over just as Range, Toggle and Choice built them, so option IDs are still
    // empty at this point.
    saver.Params = std::move(row.params);
    // Each built-in record is marked installed.
    saver.Installed = true;
    // push_back keeps the row order, and the catalogue lists the built-ins in that order before
    // any discovered hacks.
    records.push_back(std::move(saver));
  }
  return records;
}

// Completes the records of BuiltinSavers. It fills Engine and PreviewGrad where they are empty and
// gives each select option both an ID and a Value. Fields that are already set are left alone.
std::vector<Screensaver> BuiltinScreensavers() {
  // Works on its own fresh copy, so the completion steps below touch nothing another caller holds.
  std::vector<Screensaver> records = BuiltinSavers();
  for (auto& saver : records) {
    // Engine falls back to Source, and to "native" when Source is empty too. Since BuiltinSavers
    // sets Source to "native", Engine becomes "native" here.
    if (saver.Engine.empty()) saver.Engine = saver.Source.empty() ? "native" : saver.Source;
    // BuiltinSavers never sets PreviewGrad, so each of these records gets a gradient built from
    // its accent.
    if (saver.PreviewGrad.empty()) {
      // Held as a std::string so both branches of the conditional share one type; an empty accent
      // gives kDefaultAccent.
      const std::string accent = saver.AccentColor.empty() ? kDefaultAccent : saver.AccentColor;
      // For accent "#10b981" this gives "linear-gradient(135deg, #090d16 0%, #10b981 100%)", a CSS
      // gradient from a fixed dark start to the accent.
      saver.PreviewGrad = "linear-gradient(135deg, #090d16 0%, " + accent + " 100%)";
    }
    // Every parameter's options are visited. Range and Toggle add no options, so the inner loop
    // does nothing for those parameters.
    for (auto& param : saver.Params) {
      for (auto& option : param.Options) {
        // Choice leaves ID empty, so ID becomes the value: {"amber", "Amber Terminal (P3)"} ends
        // with ID and Value both "amber".
        if (option.ID.empty()) option.ID = option.Value;
        // The reverse fill covers options that carry only an ID. When both fields are empty, both
        // stay empty.
        if (option.Value.empty()) option.Value = option.ID;
      }
    }
  }
  // Each call rebuilds and completes the whole table, so each caller gets its own independent
  // list.
  return records;
}

}  // namespace lumenveil::catalog
