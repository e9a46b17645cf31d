// The history and friends screens' rows on the real scene, and the two share sheets.
#include <gtest/gtest.h>

#include <mutex>

#include "account/FBHolder.h"
#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "menu_with_ads.h"
#include "platform/log/Log.h"
#include "platform/scene/Scene.h"
#include "platform/services/AppLinks.h"
#include "platform/services/ShareSheet.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/ListRows.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// Drives the history list, the invite list and the two share actions through the real menu and
// reads back the rows and requests that result. A test fills a static list in Multiplayer, raises
// its ready flag and runs frames; the rows then turn up in GameCode::historyItems or inviteItems.
// RecordingSheet takes the place of the share backend and keeps the requests in memory. That
// backend is process-wide, so the fixture installs it for the test and takes it out again in the
// destructor.
class RecordingSheet : public ShareSheetBackend {
 public:
  std::vector<ShareRequest> shared;
  void share(const ShareRequest& r) override { shared.push_back(r); }
};

class ListRows : public ::testing::Test {
 protected:
  // menu_ has to be declared before ui_, because ui_ copies a pointer that exists once the scene
  // has been built.
  ListRows() : menu_(HouseAdSettings{}, 3), ui_(menu_.ui) {
    sheet_ = std::make_shared<RecordingSheet>();
    ShareSheet::setBackend(sheet_);
  }
  ~ListRows() override { ShareSheet::setBackend(nullptr); }
  std::vector<std::string> historyTexts() {
    std::vector<std::string> out;
    // An empty reference is skipped, so the result can be shorter than historyItems.
    for (const ObjRef& r : GameCode::historyItems)
      if (r) out.push_back(r->getComponent<HistoryScript>()->txt->text);
    return out;
  }
  void ready(std::vector<std::string> lines) {
    {
      // The inner block releases the lock before the frames run, so code in a frame can take
      // listsMutex itself.
      std::lock_guard lock(Multiplayer::listsMutex);
      Multiplayer::transactions = std::move(lines);
    }
    Multiplayer::transactionReady = true;
    // 70 frames of 1/60 s are about 1.17 s, so at least one such step falls inside.
    menu_.frames(70);  // the once-a-second list step
  }

  testing::MenuWithAds menu_;
  UI* ui_;
  std::shared_ptr<RecordingSheet> sheet_;
  LogCapture log_;
};

TEST_F(ListRows, ThreeEntriesGiveThreeRowsInOrderAndReopeningClearsThemFirst) {
  ui_->historyPanel->setActive(true);
  ready({"a", "b", "c"});
  EXPECT_EQ(historyTexts(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(Multiplayer::transactionReady);
  GameCode::game->resetHistory();
  menu_.frames(1);
  EXPECT_TRUE(GameCode::historyItems.empty());
  ready({"d"});
  EXPECT_EQ(historyTexts(), std::vector<std::string>{"d"});
  ui_->historyPanel->setActive(false);
  GameCode::game->resetHistory();
  ready({"e", "f"});  // raised while the screen is closed: dropped
  EXPECT_TRUE(GameCode::historyItems.empty());
  // The flag goes down although no row was made, so the dropped list is not left pending.
  EXPECT_FALSE(Multiplayer::transactionReady);
}

TEST_F(ListRows, AnEmptyInviteListLogsItAndMakesNoRow) {
  ui_->friendsPanel->setActive(true);
  // No invite is added here: the raised flag alone has to produce both log lines.
  Multiplayer::inviteReady = true;
  menu_.frames(70);
  EXPECT_TRUE(log_.contains("Setting Invites data"));
  EXPECT_TRUE(log_.contains("0 Invites on the list"));
  EXPECT_TRUE(GameCode::inviteItems.empty());
}

TEST_F(ListRows, InviteRowsAreNumberedFromOneAndABlankPhotoKeepsTheTemplateImage) {
  {
    std::lock_guard lock(Multiplayer::listsMutex);
    Multiplayer::invites = {User("u1", "Bola", "no", "  ", 0), User("u2", "Chi", "yes", "", 0)};
  }
  Multiplayer::inviteReady = true;
  menu_.frames(70);
  EXPECT_TRUE(GameCode::inviteItems.empty()) << "kept until the friends panel is shown";
  // Unlike a history list, the pending invites survive the closed panel and become rows without
  // the flag being raised again.
  ui_->friendsPanel->setActive(true);
  menu_.frames(70);
  ASSERT_EQ(GameCode::inviteItems.size(), 2u);
  auto* first = GameCode::inviteItems[0]->getComponent<InvitesChild>();
  EXPECT_EQ(first->indexText->text, "1");
  EXPECT_EQ(first->name->text, "Bola");
  EXPECT_EQ(first->avatar->texture, "blank");
  EXPECT_EQ(first->avatar->encoded(), nullptr);
  EXPECT_EQ(GameCode::inviteItems[1]->getComponent<InvitesChild>()->name->text, "Chi");
  EXPECT_TRUE(log_.contains("2 Invites on the list"));
}

TEST_F(ListRows, TheInvitationCarriesTheCodeBetweenTheApostrophesAndTheScoreItsPicture) {
  FBHolder::refID = "adaob1x2y3";
  ui_->inviteFriend();
  ASSERT_EQ(sheet_->shared.size(), 1u);
  const ShareRequest& r = sheet_->shared[0];
  EXPECT_EQ(r.subject, "You gotta play this game!");
  EXPECT_EQ(r.title, "Invite friends...");
  EXPECT_NE(r.text.find("Use my code 'adaob1x2y3' to get rewards.\n\n"), std::string::npos);
  EXPECT_TRUE(r.text.ends_with(AppLinks::get().storePage()));

  ui_->shareScore();
  // 10 frames are about 0.17 s; the 40 that follow bring the total to about 0.83 s, past the half
  // second.
  menu_.frames(10);
  EXPECT_EQ(sheet_->shared.size(), 1u) << "the picture needs half a second to be written";
  menu_.frames(40);
  ASSERT_EQ(sheet_->shared.size(), 2u);
  EXPECT_TRUE(sheet_->shared[1].imagePath.ends_with("/pobo_highscore.png"));
  EXPECT_EQ(sheet_->shared[1].title, "Share your score with friends...");
}

}  // namespace
}  // namespace pobo
