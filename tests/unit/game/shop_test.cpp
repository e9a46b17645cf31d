// The character shop on the real scene: the card in the middle is the selection, the select
// control buys or equips it, and the equipped character is the one on the stage.
#include <algorithm>

#include <gtest/gtest.h>

#include "game/CharScript.h"
#include "game/GameCode.h"
#include "game/PlayerPhysics.h"
#include "menu_with_ads.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/PictureAnimation.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// Works the character shop through its own buttons. charNext and charPrev move CharRow::index, the
// frames that follow let the cards update GameCode::selectedChar, and charSelectButton buys or
// equips the character selected then. A test therefore selects a card before it reads the price or
// presses select. Results are read from GameCode, Prefs and the UI, and the last test follows the
// equipped character to the body on the stage.
class ShopTest : public ::testing::Test {
 protected:
  ShopTest() : menu_(HouseAdSettings{}, 5), ui_(menu_.ui), game_(menu_.game) {
    ui_->shopPanel->setActive(true);
    menu_.frames(2);
    row_ = menu_.world->scene().findComponent<CharRow>();
  }
  Scene& scene() { return menu_.world->scene(); }
  // Slides the row to card i and lets the cards see it.
  void selectCard(int i) {
    while (row_->index < i) press("charNext");
    while (row_->index > i) press("charPrev");
    // The loops above run no frames, so they rely on the click itself changing index. As the row
    // stops at its last card, i has to be between 0 and 7 or the first loop would not end. 90
    // frames are 1.5 s for the slide.
    menu_.frames(90);
  }
  void press(const char* name) { scene().find(name)->getComponent<Button>()->click(); }
  bool toasted(const std::string& t) { return menu_.services->toasts->contains(t); }
  bool selectShown() { return ui_->charSelectButton->activeSelf(); }
  std::string gemIcon() { return ui_->charGemIcon->getComponent<RawImage>()->texture; }

  testing::MenuWithAds menu_;
  UI* ui_;
  GameCode* game_;
  CharRow* row_ = nullptr;
};

TEST_F(ShopTest, EachCardSitsInTheRowAndOnlyTheMiddleOneIsSelectedAndEnlarged) {
  ASSERT_NE(row_, nullptr);
  auto cards = scene().findComponents<CharScript>();
  ASSERT_EQ(cards.size(), 8u);
  for (int i : {0, 3, 7}) {
    selectCard(i);
    EXPECT_EQ(GameCode::selectedChar, CharScript::names[i]);
    for (CharScript* c : cards) {
      // The comparison is exact, so the scales must have settled by the time selectCard returns.
      const float want = c->id == CharScript::names[i] ? 1.25f : 1.0f;
      EXPECT_EQ(c->transform().localScale().x, want) << c->id << " with card " << i;
    }
  }
  // These checks rely on the loop having ended on card 7.
  EXPECT_EQ(ui_->charName->text, "ICE");
  EXPECT_EQ(ui_->charPrice->text, "22000");
  EXPECT_EQ(gemIcon(), "diamond_ico");
  press("charNext");  // the row stops at the last card
  menu_.frames(60);
  EXPECT_EQ(GameCode::selectedChar, "ice");
}

TEST_F(ShopTest, BuyingNeedsThePriceInGemsAndEquipsTheNewCharacter) {
  selectCard(1);
  ASSERT_EQ(GameCode::selectedPrice, 500);
  // One gem short of the price: the purchase is refused whole, with gems and equipped character
  // unchanged.
  GameCode::gems = 499;
  press("charSelectButton");
  EXPECT_TRUE(toasted("You don't have enough Gems"));
  EXPECT_EQ(GameCode::gems, 499);
  EXPECT_EQ(GameCode::equippedChar, "pobo");
  EXPECT_TRUE(selectShown());

  // Exactly the price is enough, and 500 - 500 leaves 0. No frame runs before the checks, so the
  // click alone pays, adds the character, equips it and hides the control.
  GameCode::gems = 500;
  press("charSelectButton");
  EXPECT_TRUE(toasted("Purchased lola"));
  EXPECT_EQ(GameCode::gems, 0);
  EXPECT_EQ(GameCode::equippedChar, "lola");
  EXPECT_EQ(Prefs::getString("Equipped"), "lola");
  EXPECT_NE(std::find(GameCode::characters.begin(), GameCode::characters.end(), "lola"),
            GameCode::characters.end());
  EXPECT_FALSE(selectShown());
}

TEST_F(ShopTest, TheEquippedCardHidesTheSelectControlAndAnotherOwnedOneOffersUse) {
  // Ownership is set directly, so card 2 offers USE with a blank icon in place of a price and no
  // gems are needed.
  GameCode::characters = {"pobo", "rick"};
  selectCard(2);
  EXPECT_TRUE(selectShown());
  EXPECT_EQ(ui_->charPrice->text, "USE");
  EXPECT_EQ(gemIcon(), "blank");
  press("charSelectButton");
  EXPECT_TRUE(toasted("rick Equipped"));
  EXPECT_FALSE(selectShown());
  // Going to another card and back shows that the control follows the equipped character, not the
  // last press.
  selectCard(0);
  EXPECT_TRUE(selectShown()) << "pobo is owned but no longer equipped";
  EXPECT_EQ(ui_->charPrice->text, "USE");
  selectCard(2);
  EXPECT_FALSE(selectShown());
}

// The whole tag has to match: one letter too many, or an empty tag, gives an empty id.
TEST(ShopTags, ATagInAnyLetterCaseNamesTheCharacter) {
  const struct {
    const char* tag;
    const char* id;
  } cases[] = {{"lola", "lola"}, {"Lola", "lola"}, {"LOLA", "lola"}, {"iCe", "ice"},
               {"Pobo", "pobo"}, {"lolaa", ""},    {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(CharScript::idOfTag(c.tag), c.id) << c.tag;
}

TEST_F(ShopTest, TheNextGameIsPlayedWithTheEquippedCharacter) {
  GameCode::characters = {"pobo", "rick"};
  selectCard(2);
  press("charSelectButton");
  ASSERT_EQ(GameCode::equippedChar, "rick");
  game_->prepareNewGame();
  menu_.frames(2);
  auto* body = scene().findComponent<PlayerPhysics>();
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body->icon, nullptr);
  EXPECT_EQ(body->icon->getComponent<Image>()->sprite, "rick");
  // The blink has to end on the resting picture, the same one the sprite shows.
  EXPECT_EQ(body->icon->clips.at("blink").back(), "rick");
  EXPECT_EQ(body->icon->clips.at("poof").front(), "rick_poof1");
}

}  // namespace
}  // namespace pobo
