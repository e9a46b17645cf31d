// The wheel's picture against what the wheel pays: wherever the wheel stops, the segment under
// the pointer shows the prize that is paid. Reads the layout file that the art generator
// draws from, the generated picture itself and the scene's pointer.
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game/SpinScript.h"
#include "game/game_support.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"

namespace pobo {
namespace {

std::string source(const std::string& path) {
  const char* src = std::getenv("POBO_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/" + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One segment as the picture draws it: the picture angles it covers (counter-clockwise from
// the picture's right, y up), the prize its data says, the digits and icon drawn, and where
// its label stands.
struct DrawnSegment {
  double from = 0, span = 0;
  std::string prize;
  int amount = 0;
  std::string digits;
  std::string icon;
  double labelAt = 0;
  bool covers(double phi) const {
    double d = std::fmod(phi - from + 720.0, 360.0);
    return d >= 0 && d < span;
  }
};

std::vector<DrawnSegment> drawnSegments() {
  const std::string svg = source("assets/images/wheel.svg");
  std::vector<DrawnSegment> out;
  const std::regex head(
      R"re(<g id="segment\d+" data-from="([-\d.]+)" data-span="([\d.]+)" data-prize="(\w+)" data-amount="(\d+)">)re");
  const std::regex rotate(R"re(<g transform="rotate\(([-\d.]+) )re");
  const std::regex digit(R"re(data-digit="(\d)")re");
  const std::regex icon(R"re(data-icon="(\w+)")re");
  auto begin = std::sregex_iterator(svg.begin(), svg.end(), head);
  std::vector<std::pair<size_t, std::smatch>> heads;
  for (auto it = begin; it != std::sregex_iterator(); ++it) heads.emplace_back(it->position(), *it);
  for (size_t i = 0; i < heads.size(); ++i) {
    const auto& m = heads[i].second;
    const size_t end = i + 1 < heads.size() ? heads[i + 1].first : svg.size();
    const std::string body = svg.substr(heads[i].first, end - heads[i].first);
    DrawnSegment s;
    s.from = std::stod(m[1]);
    s.span = std::stod(m[2]);
    s.prize = m[3];
    s.amount = std::stoi(m[4]);
    std::smatch r;
    if (std::regex_search(body, r, rotate)) s.labelAt = 90.0 - std::stod(r[1]);
    std::smatch ic;
    if (std::regex_search(body, ic, icon)) s.icon = ic[1];
    const size_t label = body.find("data-label=\"amount\"");
    if (label != std::string::npos) {
      const std::string part = body.substr(label, body.find("</g>", label) - label);
      for (auto it = std::sregex_iterator(part.begin(), part.end(), digit);
           it != std::sregex_iterator(); ++it)
        s.digits += (*it)[1].str();
    }
    out.push_back(s);
  }
  return out;
}

std::string kindName(SpinScript::Prize::Kind k) {
  return k == SpinScript::Prize::Kind::Cash ? "cash" : "gems";
}

TEST(WheelArt, TheLayoutFileListsThePrizesTheWheelPays) {
  auto layout = nlohmann::json::parse(source("assets/wheel_layout.json"));
  ASSERT_EQ(layout["segments"].size(), 12u);
  double lo = 0;
  for (const auto& seg : layout["segments"]) {
    const double hi = seg["upTo"].get<double>();
    for (double z : {lo + 0.01, (lo + hi) / 2, hi}) {
      const auto paid = SpinScript::prizeAt(static_cast<float>(z));
      EXPECT_EQ(kindName(paid.kind), seg["prize"].get<std::string>()) << "z " << z;
      EXPECT_EQ(paid.amount, seg["amount"].get<int>()) << "z " << z;
    }
    lo = hi;
  }
  EXPECT_EQ(lo, 360);
}

TEST(WheelArt, TheScenePointerStandsWhereTheLayoutSays) {
  auto layout = nlohmann::json::parse(source("assets/wheel_layout.json"));
  testing::GameWorld g(1);
  GameObject* wheel = g.world->scene().find("wheel");
  GameObject* pointer = g.world->scene().find("wheelPointer");
  ASSERT_TRUE(wheel && pointer);
  const Vec3 c = wheel->transform().position(), p = pointer->transform().position();
  const double deg = std::atan2(p.y - c.y, p.x - c.x) * 180.0 / 3.14159265358979;
  EXPECT_NEAR(deg, layout["pointerDegrees"].get<double>(), 0.5);
  EXPECT_EQ(wheel->transform().localRotationZ(), 0) << "the layout starts from z = 0";
}

// For each segment, stops just above its lower bound, in its middle and at its upper bound:
// the segment of the picture under the pointer shows the paid prize, in digits and icon.
TEST(WheelArt, ThePrizeDrawnUnderThePointerIsThePrizePaid) {
  auto layout = nlohmann::json::parse(source("assets/wheel_layout.json"));
  const double pointer = layout["pointerDegrees"].get<double>();
  const auto drawn = drawnSegments();
  ASSERT_EQ(drawn.size(), 12u);
  double covered = 0;
  for (const auto& d : drawn) {
    covered += d.span;
    EXPECT_TRUE(d.covers(d.labelAt)) << "the label of " << d.amount << " sits in its own wedge";
    EXPECT_EQ(d.digits, std::to_string(d.amount));
    EXPECT_EQ(d.icon, d.prize);
  }
  EXPECT_EQ(covered, 360);
  for (int k = 0; k < 12; ++k) {
    for (double z : {30.0 * k + 0.01, 30.0 * k + 15, 30.0 * k + 30}) {
      SCOPED_TRACE("z " + std::to_string(z));
      const auto paid = SpinScript::prizeAt(static_cast<float>(z));
      // The wheel turns counter-clockwise by z: the picture's angle under the pointer.
      const double phi = std::fmod(pointer - z + 720.0, 360.0);
      int under = 0;
      const DrawnSegment* seg = nullptr;
      for (const auto& d : drawn)
        if (d.covers(phi)) {
          ++under;
          seg = &d;
        }
      ASSERT_EQ(under, 1);
      EXPECT_EQ(seg->prize, kindName(paid.kind));
      EXPECT_EQ(seg->amount, paid.amount);
    }
  }
}

}  // namespace
}  // namespace pobo
