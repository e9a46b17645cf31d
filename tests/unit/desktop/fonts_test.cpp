/*
 * Checks the font chain against the installed fonts: which faces it finds, which characters they
 * cover, how mixed text is cut into runs, and how text is measured and drawn. One chain, built
 * before the first test and freed after the last, serves all the tests here, so a test must leave
 * it as it found it. Face 0 is the Latin font and face 1 the Myanmar one, and the run tests rely
 * on that order.
 */
#include <gtest/gtest.h>

#include "desktop/FontChain.h"
#include "screens/Strings.h"

namespace pobo {
namespace {

class FontChainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fonts = new FontChain(); }
  static void TearDownTestSuite() {
    delete fonts;
    fonts = nullptr;
  }
  static FontChain* fonts;
};
FontChain* FontChainTest::fonts = nullptr;

TEST_F(FontChainTest, FindsLatinAndMyanmarFonts) {
  ASSERT_GE(fonts->faces().size(), 2u);
  EXPECT_NE(fonts->faces()[0].regular.find("DejaVuSans"), std::string::npos);
  EXPECT_NE(fonts->faces()[1].regular.find("NotoSansMyanmar"), std::string::npos);
  EXPECT_EQ(fonts->faces()[1].script, "Mymr");
}

TEST_F(FontChainTest, CoversTextsOfEveryScript) {
  const char* texts[] = {"MENÚ PRINCIPAL",  "HAUPTMENÜ",       "CÉLIBATAIRE", "¿FUE INVITADO?",
                         "အဓိက menu",        "MULTI ကစားသူ",     "ထွက်ပေါက်",      "Você precisa entrar",
                         "a\u00a0b\u200bc", "GUADAGNA DI PIÙ!"};
  for (const char* t : texts) {
    // Fresh for each text, so a failure message names only the characters this text lacks.
    std::string missing;
    EXPECT_TRUE(fonts->covers(t, &missing)) << t << " lacks " << missing;
  }
}

TEST_F(FontChainTest, EveryCaptionOfEveryLanguageHasItsGlyphs) {
  auto captions = Strings::allCaptions();
  ASSERT_GT(captions.size(), 200u);
  for (auto& c : Strings::uiCaptions()) captions.push_back(c);
  for (auto& c : captions) {
    std::string missing;
    EXPECT_TRUE(fonts->covers(c, &missing)) << c << " lacks " << missing;
  }
}

TEST_F(FontChainTest, ReportsCharactersNoFontHas) {
  std::string missing;
  // Private-use code points are in no installed font.
  EXPECT_FALSE(fonts->covers("ok \xEE\x80\x81", &missing));
  // The bytes EE 80 81 decode to 0xE000 + 0x00 * 64 + 0x01 = U+E001; the report gives the
  // character as that code point.
  EXPECT_NE(missing.find("U+E001"), std::string::npos) << missing;
}

TEST_F(FontChainTest, MixedTextSplitsIntoRunsByScript) {
  auto runs = fonts->runs("MULTI ကစားသူ");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].face, 0);
  EXPECT_EQ(runs[0].text, "MULTI ");  // the space stays with its neighbour
  EXPECT_EQ(runs[1].face, 1);
  EXPECT_EQ(runs[1].text, "ကစားသူ");
  auto back = fonts->runs("အဓိက menu");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].face, 1);
  EXPECT_EQ(back[1].face, 0);
  EXPECT_EQ(back[1].text, "menu");
}

TEST_F(FontChainTest, ZeroWidthCharactersDrawNothing) {
  int plain = fonts->measure("abcd", 32, false);
  EXPECT_EQ(fonts->measure("ab\u200bcd", 32, false), plain);
  EXPECT_EQ(fonts->measure("\u200bab\u200bcd\u200b", 32, false), plain);
}

TEST_F(FontChainTest, ZeroWidthSpaceIsALineBreakOpportunity) {
  SurfacePtr one = fonts->render("AAAAAAAAAA", 32, false, 0, TextAlign::Left);
  // Half the width of ten letters plus 10 pixels leaves room for five letters but not ten. The
  // zero-width space in the middle is the only break the text offers.
  SurfacePtr split = fonts->render("AAAAA\u200bAAAAA", 32, false, one->w / 2 + 10, TextAlign::Left);
  ASSERT_TRUE(one && split);
  EXPECT_GE(split->h, 2 * one->h - 2);
}

TEST_F(FontChainTest, RendersAndWraps) {
  SurfacePtr one = fonts->render("TOP EARNERS", 32, true, 0, TextAlign::Center);
  ASSERT_TRUE(one);
  EXPECT_GT(one->w, 100);
  SurfacePtr wrapped = fonts->render("TOP EARNERS OF THE DAY", 32, true, 120, TextAlign::Center);
  ASSERT_TRUE(wrapped);
  // Looser than the wrap width of 120, so the test does not hang on exact glyph widths.
  EXPECT_LE(wrapped->w, 200);
  EXPECT_GE(wrapped->h, 3 * one->h - 2);  // three or more lines
  SurfacePtr myanmar = fonts->render("ထိပ်တန်းရမှတ်များ", 40, false, 0, TextAlign::Left);
  ASSERT_TRUE(myanmar);
  EXPECT_GT(myanmar->w, 40);
  // Empty text yields a null surface, so a caller must test the result before using it.
  EXPECT_FALSE(fonts->render("", 32, false, 0, TextAlign::Left));
}

TEST_F(FontChainTest, ShapedMyanmarIsNarrowerThanItsCharactersSideBySide) {
  // HarfBuzz stacks the marks of a syllable over its consonant.
  const std::string syllable = "မှု";
  int shaped = fonts->measure(syllable, 40, false);
  int apart = fonts->measure("မ", 40, false) + fonts->measure("ှ", 40, false) +
              fonts->measure("ု", 40, false);
  EXPECT_GT(shaped, 0);
  EXPECT_LT(shaped, apart);
}

}  // namespace
}  // namespace pobo
