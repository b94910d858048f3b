/*
 * Tests the built-in screensaver catalog. BuiltinSavers gives the raw table, and
 * BuiltinScreensavers gives completed records. ToJson and EncodeCompact serialize those records.
 * The checks cover the fixed list order, the invariants that completion sets up (engine, gradient
 * from the accent colour, option ids copied from values), omission of a zero minimum in JSON,
 * exact serialized output for sample records, and that each call returns independent copies.
 */
#include "core/catalog.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace lumenveil::catalog {
namespace {

// Searches linearly by saver id, then by parameter id. It returns nullptr when either id is
// missing. The pointer points into `savers`, so it is valid only while that vector lives
// unchanged.
const SaverParam* FindParam(const std::vector<Screensaver>& savers, const std::string& saverId,
                            const std::string& paramId) {
  for (const auto& saver : savers) {
    if (saver.ID != saverId) continue;
    for (const auto& param : saver.Params) {
      if (param.ID == paramId) return &param;
    }
  }
  return nullptr;
}

// Later tests index into this order (savers[1] is flurry, back() is chessopenings), so reordering
// the catalog breaks them too.
TEST(CatalogTest, ListsTheBuiltinSaversInOrder) {
  const auto savers = BuiltinScreensavers();
  std::vector<std::string> ids;
  for (const auto& saver : savers) ids.push_back(saver.ID);
  const std::vector<std::string> expected = {
      "glmatrix", "flurry",   "pipes3d", "boing",      "flyingtoasters", "starwars", "geodesicgears", "attractors",
      "hyperspace", "maze3d", "sonar",   "xanalogtv",  "bsod",           "epicycle", "mandelbrot",    "galaxy",
      "gameoflife", "pyro",   "rorschach", "mystify",  "molecule",       "phosphor", "chessopenings"};
  EXPECT_EQ(ids, expected);
}

// The rules checked for every completed record: parameter ids are unique within a saver. Each type
// is "range", "boolean" or "select". A range default lies within [Min, Max] with a positive Step.
// A select default equals the Value of one of its options.
TEST(CatalogTest, CompletesEveryRecord) {
  for (const auto& saver : BuiltinScreensavers()) {
    SCOPED_TRACE(saver.ID);
    EXPECT_EQ(saver.Source, "native");
    EXPECT_EQ(saver.Engine, "native");
    EXPECT_TRUE(saver.Installed);
    EXPECT_TRUE(saver.BinaryPath.empty());
    EXPECT_TRUE(saver.BaseArgs.empty());
    // The gradient is derived from the accent colour. For example, accent "#ec4899" gives
    // "linear-gradient(135deg, #090d16 0%, #ec4899 100%)", and the colour has the seven-character
    // "#rrggbb" shape.
    EXPECT_EQ(saver.PreviewGrad, "linear-gradient(135deg, #090d16 0%, " + saver.AccentColor + " 100%)");
    EXPECT_EQ(saver.AccentColor.size(), 7u);
    EXPECT_FALSE(saver.Params.empty());
    std::set<std::string> paramIds;
    for (const auto& param : saver.Params) {
      SCOPED_TRACE(param.ID);
      EXPECT_TRUE(paramIds.insert(param.ID).second) << "duplicate parameter id";
      if (param.Type == "range") {
        ASSERT_TRUE(param.Default.is_number());
        EXPECT_LE(param.Min, param.Default.get<double>());
        EXPECT_GE(param.Max, param.Default.get<double>());
        EXPECT_GT(param.Step, 0);
      } else if (param.Type == "boolean") {
        EXPECT_TRUE(param.Default.is_boolean());
      } else {
        ASSERT_EQ(param.Type, "select");
        ASSERT_TRUE(param.Default.is_string());
        bool defaultIsAnOption = false;
        for (const auto& option : param.Options) {
          EXPECT_EQ(option.ID, option.Value);
          EXPECT_FALSE(option.Label.empty());
          defaultIsAnOption |= option.Value == param.Default.get<std::string>();
        }
        EXPECT_TRUE(defaultIsAnOption);
      }
    }
  }
}

// The raw table leaves option IDs, Engine and PreviewGrad empty. BuiltinScreensavers fills them
// in, as the test above requires of completed records.
TEST(CatalogTest, RawTableDeclaresOptionsByValueOnly) {
  const auto raw = BuiltinSavers();
  const SaverParam* palette = FindParam(raw, "glmatrix", "colorMode");
  ASSERT_NE(palette, nullptr);
  ASSERT_FALSE(palette->Options.empty());
  EXPECT_EQ(palette->Options[0].ID, "");
  EXPECT_EQ(palette->Options[0].Value, "matrix");
  EXPECT_EQ(raw[0].Engine, "");
  EXPECT_EQ(raw[0].PreviewGrad, "");
}

// ToJson leaves out a zero "min" key but still writes "max". The three listed parameters are the
// zero-minimum cases.
TEST(CatalogTest, ZeroMinimumIsOmittedFromJson) {
  const auto savers = BuiltinScreensavers();
  const std::pair<std::string, std::string> zeroMinimum[] = {
      {"glmatrix", "glow"}, {"flyingtoasters", "toast"}, {"xanalogtv", "noise"}};
  for (const auto& [saverId, paramId] : zeroMinimum) {
    const SaverParam* param = FindParam(savers, saverId, paramId);
    ASSERT_NE(param, nullptr) << paramId;
    const Json json = ToJson(*param);
    EXPECT_FALSE(json.contains("min")) << paramId;
    EXPECT_TRUE(json.contains("max")) << paramId;
  }
}

TEST(CatalogTest, WritesTheTabledRecords) {
  const auto savers = BuiltinScreensavers();
  Json flurry = ToJson(savers[1]);
  flurry.erase("author");
  EXPECT_EQ(EncodeCompact(flurry),
            R"({"id":"flurry","name":"Flurry","category":"3D OpenGL Classics","source":"native","engine":"native",)"
            R"("description":"Luminous multi-stream particle smoke trails swirling around an oscillating gravitational )"
            R"(attractor with additive color blending.","year":"2002","tags":["Particles","Glow","OpenGL","Smooth"],)"
            R"j("accentColor":"#ec4899","previewGrad":"linear-gradient(135deg, #090d16 0%, #ec4899 100%)","params":[)j"
            R"({"id":"streams","label":"Smoke Streams","type":"range","default":5,"min":1,"max":12,"step":1},)"
            R"({"id":"speed","label":"Turbulence Speed","type":"range","default":1,"min":0.2,"max":2.5,"step":0.1},)"
            R"({"id":"preset","label":"Color Preset","type":"select","default":"rainbow","options":[)"
            R"({"id":"rainbow","label":"Classic Rainbow","value":"rainbow"},)"
            R"({"id":"fire","label":"Fire \u0026 Ember","value":"fire"},)"
            R"({"id":"water","label":"Deep Ocean","value":"water"},)"
            R"({"id":"psychedelic","label":"Psychedelic","value":"psychedelic"}]},)"
            R"({"id":"trailLength","label":"Persistence / Trail","type":"range","default":0.92,"min":0.75,)"
            R"("max":0.98,"step":0.01}],"installed":true})"
            "\n");

  const SaverParam* speed = FindParam(savers, "glmatrix", "speed");
  ASSERT_NE(speed, nullptr);
  // The low and high labels are written only when set. Baud below has none and so ends at "step".
  EXPECT_EQ(EncodeCompact(ToJson(*speed)),
            R"({"id":"speed","label":"Fall Speed","type":"range","default":1,"min":0.2,"max":3,"step":0.1,)"
            R"("lowLabel":"Slow","highLabel":"Warp"})"
            "\n");
  const SaverParam* baud = FindParam(savers, "phosphor", "baud");
  ASSERT_NE(baud, nullptr);
  EXPECT_EQ(EncodeCompact(ToJson(*baud)),
            R"({"id":"baud","label":"Baud Rate Speed","type":"range","default":2400,"min":300,"max":9600,"step":300})"
            "\n");
  const SaverParam* opening = FindParam(savers, "chessopenings", "opening");
  ASSERT_NE(opening, nullptr);
  // The label holds a non-ASCII character and is compared as UTF-8 bytes.
  ASSERT_EQ(opening->Options.size(), 14u);
  EXPECT_EQ(opening->Options[9].Label, "Grünfeld Defense: Exchange (D85)");
  EXPECT_EQ(savers.back().Tags.size(), 5u);
}

// Editing the returned vectors, including nested Params and Options, must not reach later calls to
// either function. The fourth glmatrix parameter still has its four options afterwards.
TEST(CatalogTest, EveryCallReturnsFreshRecords) {
  auto first = BuiltinScreensavers();
  first[0].Name = "changed";
  first[0].Params[0].Default = 99;
  first[0].Params[3].Options.clear();
  auto raw = BuiltinSavers();
  raw[1].Tags.clear();

  const auto second = BuiltinScreensavers();
  EXPECT_EQ(second[0].Name, "GLMatrix");
  EXPECT_EQ(second[0].Params[0].Default, Json(1.0));
  EXPECT_EQ(second[0].Params[3].Options.size(), 4u);
  EXPECT_EQ(BuiltinSavers()[1].Tags.size(), 4u);
}

}  // namespace
}  // namespace lumenveil::catalog
