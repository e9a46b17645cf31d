// Every caption of the house-ad cards and banner fits its box in all eight languages, at a
// small and a large phone width, shaped with the real fonts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/FontChain.h"
#include "desktop/HouseAdOverlay.h"
#include "platform/services/HouseAdCopy.h"

namespace pobo {
namespace {

TEST(HouseAdCopy, EveryCaptionFitsItsBoxInEveryLanguage) {
  FontChain fonts;
  using O = HouseAdOverlay;
  const char* languages[] = {"english",   "french",  "german",   "italian",
                             "portugese", "spanish", "filipino", "burmese"};
  for (const char* lang : languages) {
    const HouseAdCopy& c = houseAdCopy(lang);
    std::string in5 = c.rewardIn;
    // The number is filled in before measuring, since the player sees "5" and not "%d". The
    // caption must contain "%d": replace throws std::out_of_range when find returns npos.
    in5.replace(in5.find("%d"), 2, "5");
    const std::vector<std::pair<O::CaptionBox, std::string>> captions = {
        {O::kTitle, c.title[0]},  {O::kTitle, c.title[1]},
        {O::kTitle, c.title[2]},  {O::kLine, c.line[0]},
        {O::kLine, c.line[1]},    {O::kLine, c.line[2]},
        {O::kPill, in5},          {O::kPill, c.rewardEarned},
        {O::kHint, c.watchToEnd}, {O::kHint, c.closeToCollect},
        {O::kBanner, c.title[0]}};
    for (float width : {320.0f, 1080.0f}) {
      // Box sizes are given for a screen 720 wide: u is about 0.444 at width 320 and 1.5 at 1080.
      const float u = width / 720.0f;
      for (const auto& [box, text] : captions) {
        // Rounds to the nearest pixel, but not below 10: a box.px of 20 comes to 9 at width 320
        // and is raised to 10, while at 1080 it is 30.
        const int px = std::max(10, static_cast<int>(box.px * u + 0.5f));
        FontChain::Fit f = fonts.fit(text, px, px, box.bold, box.w * u, box.h * u, box.wrap);
        EXPECT_TRUE(f.fits) << lang << " at " << width << ": \"" << text << "\"";
      }
    }
    EXPECT_NE(c.rewardIn.find("%d"), std::string::npos) << lang;
  }
  // A language name without captions of its own falls back to English.
  EXPECT_EQ(houseAdCopy("klingon").title[0], houseAdCopy("english").title[0]);
}

}  // namespace
}  // namespace pobo
