// The real scene with the panels of the screen controller: every element the code looks up
// by name is there once, with the component its kind needs, the panels start hidden, the row
// templates carry their fields, and the layout keeps controls inside their cards and apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/GameRegistry.h"
#include "app/GameStart.h"
#include "headless/HeadlessWorld.h"
#include "platform/prefs/MemoryPrefsStore.h"
#include "platform/prefs/Prefs.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/VerticalLayout.h"

namespace pobo {
namespace {

// Falls back to the working directory when the variable is not set.
std::string sceneFile() {
  const char* src = std::getenv("POBO_SOURCE_DIR");
  return std::string(src ? src : ".") + "/assets/scene/scene.json";
}

// P: shown and hidden as a whole (a root panel); T: text; I: picture; B: button; F: text
// entry; O: other object.
struct Element {
  const char* name;
  // Names the component the test demands, not the role the name suggests: BottomPanelButton is
  // listed as text. P and O demand no component.
  char kind;
};

// This list also feeds ownObjects(), so a panel added here comes under the checks for unique
// names, button size and overlap, and staying on the screen.
const std::vector<Element> kRootPanels = {
    {"OneVOnePanel", 'P'},   {"RoyalPanel", 'P'},   {"LeaguePanel", 'P'},   {"multiPairPanel", 'P'},
    {"UIPanel2", 'P'},       {"lbPanel", 'P'},      {"lbSwitchPanel", 'P'}, {"infoPanel", 'P'},
    {"royalListPanel", 'P'}, {"confirmPanel", 'P'}, {"BottomPanel", 'P'},   {"historyPanel", 'P'},
    {"invitePanel", 'P'},    {"friendsPanel", 'P'}, {"earnCashPanel", 'P'}, {"cashOutPanel", 'P'},
    {"profilePanel", 'P'},   {"ratePanel", 'P'},    {"gemAdPanel", 'P'},    {"awardPanel", 'P'},
    {"shopPanel", 'P'},      {"messagePanel", 'P'},
};

// These are looked up across the whole scene, so a name must be unique there and not merely on its
// own panel. The sections group the names for reading; the tests do not use them.
const std::vector<Element> kElements = {
    // 1v1 bet, pairing and game
    {"stakeText", 'T'},
    {"info1", 'T'},
    {"info2", 'T'},
    {"plus", 'B'},
    {"minus", 'B'},
    {"start", 'B'},
    {"statusText", 'T'},
    {"p1Name", 'T'},
    {"p2Name", 'T'},
    {"stakeText2", 'T'},
    {"winningsText", 'T'},
    {"internetText", 'T'},
    {"p1Profile", 'O'},
    {"p2Profile", 'O'},
    {"p1Ready", 'I'},
    {"p2Ready", 'I'},
    {"loading", 'I'},
    {"cancel", 'B'},
    {"rematch", 'B'},
    {"scoreText2", 'T'},
    {"p1GameName", 'T'},
    {"p2GameName", 'T'},
    {"p1life", 'I'},
    {"p2life", 'I'},
    // leaderboard
    {"lbText", 'T'},
    {"lbText2", 'T'},
    {"backText1LB", 'T'},
    {"leaderboard", 'O'},
    {"listView", 'O'},
    {"switch1", 'B'},
    {"switch2", 'B'},
    {"lbSwitchText1", 'T'},
    {"lbSwitchText2", 'T'},
    {"lbSwitchText3", 'T'},
    {"infoButton", 'B'},
    {"lbInfoText", 'T'},
    // tournaments
    {"royalListHeader", 'T'},
    {"royalListView", 'O'},
    {"confirmText", 'T'},
    {"BottomPanelText", 'T'},
    {"BottomPanelButton", 'T'},
    {"tournamentPanel", 'O'},
    {"royalView", 'O'},
    {"paginationPanel", 'O'},
    {"filterPanel", 'O'},
    {"filterDialog", 'O'},
    {"minEFText", 'T'},
    {"maxEFText", 'T'},
    {"minPText", 'T'},
    {"maxPText", 'T'},
    {"firstText", 'T'},
    {"secText", 'T'},
    {"thirdText", 'T'},
    {"firstHilText", 'T'},
    {"secHilText", 'T'},
    {"thirdHilText", 'T'},
    {"firstHighlight", 'O'},
    {"secHighlight", 'O'},
    {"thirdHighlight", 'O'},
    {"thirdPage", 'B'},
    {"newTournamentPanel", 'O'},
    {"newTournamentDialog", 'O'},
    {"nameText", 'F'},
    {"entryFeeText", 'T'},
    {"maxPlayersText", 'T'},
    // history and friends
    {"historyView", 'O'},
    {"refIDText", 'T'},
    {"invText", 'T'},
    {"invitesView", 'O'},
    {"invText2", 'T'},
    {"inviteText", 'F'},
    // earn more, cash out, profile
    {"ernMoreText", 'T'},
    {"invFriendsText", 'T'},
    {"earnBackText", 'T'},
    {"withdrwlText1", 'T'},
    {"withdrwlText2", 'T'},
    {"withdrwlText3", 'T'},
    {"accountText", 'F'},
    {"profileLabel", 'T'},
    {"profileText2", 'T'},
    {"profileText3", 'T'},
    {"profileText4", 'T'},
    {"profileText5", 'T'},
    {"profileText6", 'T'},
    {"profileText7", 'T'},
    {"backTextProfile", 'T'},
    {"username", 'T'},
    {"email", 'T'},
    {"games", 'T'},
    {"onlineGames", 'T'},
    {"score", 'T'},
    {"wins", 'T'},
    {"draws", 'T'},
    {"cash", 'T'},
    {"avatar", 'I'},
    {"langImage", 'I'},
    // award and shop
    {"awardAmount", 'T'},
    {"claimTextAward", 'T'},
    {"awardIcon", 'I'},
    {"shopText1", 'T'},
    {"shopText2", 'T'},
    {"charName", 'T'},
    {"charPrice", 'T'},
    {"charGemIcon", 'I'},
    {"charSelectButton", 'B'},
    {"shopView", 'O'},
    {"wheel", 'O'},
    {"spinButton", 'B'},
    {"videoIcon", 'O'},
    {"messageText", 'T'},
};

// Row templates and the objects their row components read.
const std::map<std::string, std::vector<std::string>> kTemplates = {
    {"listViewChild",
     {"name", "score", "score2", "moneyText", "moneyText2", "indexText", "avatar", "trophy",
      "scoreicon", "avatarMask", "img", "moneyIco", "cashIcon"}},
    {"historyChild", {"txt"}},
    {"inviteChild", {"name", "indexText", "avatar"}},
    {"TournamentChild",
     {"indexText", "name", "players", "entryFee", "prize", "timeLeft", "select", "star"}},
    {"opponent", {}},
};

// Rectangle of an object on the 720x1280 design (the scene's own pose, root scale 1).
struct Rect {
  // The y axis points up, so top is the larger value.
  float left, bottom, right, top;
  // The slack forgives rounding: with a left limit of 0, a left edge at -0.4 is still inside and
  // one at -0.6 is not.
  bool inside(const Rect& o, float slack = 0.5f) const {
    return left >= o.left - slack && right <= o.right + slack && bottom >= o.bottom - slack &&
           top <= o.top + slack;
  }
  // The rectangles must share more than half a unit on both axes, so neighbours that touch do not
  // count. With one ending at x 100 and the next starting at 99.8, the test 99.8 < 99.5 fails and
  // there is no overlap.
  bool overlaps(const Rect& o) const {
    return left < o.right - 0.5f && o.left < right - 0.5f && bottom < o.top - 0.5f &&
           o.bottom < top - 0.5f;
  }
};

// Treats the position as the centre of the object. At (360, 640) with size 200x100 and scale 1 it
// gives 260 to 460 across and 590 to 690 upward. The absolute value keeps left below right for an
// object mirrored by a negative scale.
Rect rectOf(const GameObject& o) {
  Vec3 p = o.transform().position();
  Vec3 s = o.transform().lossyScale();
  Vec2 z = o.transform().size();
  float w = std::fabs(z.x * s.x), h = std::fabs(z.y * s.y);
  return {p.x - w / 2, p.y - h / 2, p.x + w / 2, p.y + h / 2};
}

// Adds the object itself first and then its descendants, depth first. There is no check for being
// active, so the contents of hidden panels are included. The pointers are borrowed from the scene.
void collect(const GameObject& o, std::vector<const GameObject*>& out) {
  out.push_back(&o);
  for (auto& c : o.children()) collect(*c, out);
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static game state outlives a world, so it is reset before and after a test to keep the tests
    // independent of their order.
    resetClassWideState();
    Prefs::setStore(std::make_shared<MemoryPrefsStore>());
    // The scene file is loaded after the game's components are registered, so that it can refer to
    // them.
    registerGameComponents();
    // The screen has the size of the design, which lets the tests compare positions with 720x1280
    // directly.
    world_ = std::make_unique<HeadlessWorld>(HeadlessOptions{720, 1280, 1});
    world_->loadScene(sceneFile());
    // Stacked contents take their places as the front-end lays them out before drawing.
    world_->scene().visit([this](GameObject& o) {
      // The index is filled once, here. Rows that a test instantiates later are not in it.
      byName_[o.name].push_back(&o);
      if (auto* layout = o.getComponent<VerticalLayout>()) layout->apply();
      return true;
    });
  }
  void TearDown() override {
    // The world goes first, while the store and the class-wide state its objects may still use are
    // in place.
    world_.reset();
    resetClassWideState();
    Prefs::setStore(nullptr);
  }

  // The one object of that name; fails the test when there are none or several.
  GameObject* one(const std::string& name) {
    auto it = byName_.find(name);
    size_t n = it == byName_.end() ? 0 : it->second.size();
    // A non-fatal check with a null result, so a loop over many names reports each missing or
    // doubled one instead of stopping at the first. Callers have to handle the null.
    EXPECT_EQ(n, 1u) << "objects named " << name;
    return n == 1 ? it->second.front() : nullptr;
  }

  // Climbs until there is no parent; an object without one is its own root.
  GameObject* root(const GameObject* o) const {
    auto* r = const_cast<GameObject*>(o);
    while (r->parent()) r = r->parent();
    return r;
  }

  // The root panels with everything beneath them, hidden parts included. A missing panel is
  // reported by one() and then left out.
  std::vector<const GameObject*> ownObjects() {
    std::vector<const GameObject*> all;
    for (const Element& e : kRootPanels)
      if (GameObject* r = one(e.name)) collect(*r, all);
    return all;
  }

  // Owns the scene. The pointers in byName_ and those returned by the helpers are good until
  // TearDown resets it.
  std::unique_ptr<HeadlessWorld> world_;
  std::map<std::string, std::vector<GameObject*>> byName_;
};

void expectKind(const GameObject& o, char kind) {
  switch (kind) {
    case 'T':
      EXPECT_NE(o.getComponent<Text>(), nullptr) << o.name << " needs a Text";
      break;
    case 'I':
      EXPECT_TRUE(o.getComponent<RawImage>() || o.getComponent<Image>())
          << o.name << " needs a picture";
      break;
    case 'B':
      EXPECT_NE(o.getComponent<Button>(), nullptr) << o.name << " needs a Button";
      break;
    case 'F':
      // An entry field needs two components on the same object: the field itself and a Text that
      // gives its style.
      EXPECT_NE(o.getComponent<InputField>(), nullptr) << o.name << " needs an InputField";
      EXPECT_NE(o.getComponent<Text>(), nullptr) << o.name << " needs a Text for its style";
      break;
    // Kinds P and O end here: it is enough that the object exists.
    default:
      break;
  }
}

TEST_F(LayoutTest, EveryPanelIsAHiddenRootOfItsOwn) {
  for (const Element& e : kRootPanels) {
    GameObject* o = one(e.name);
    if (!o) continue;
    EXPECT_EQ(o->parent(), nullptr) << e.name << " is laid out and scaled as a root";
    EXPECT_FALSE(o->activeSelf()) << e.name << " starts hidden";
    expectKind(*o, e.kind);
  }
  // The free-spin notice belongs to the main menu, hidden until a new day's spin waits.
  GameObject* notice = one("freeSpinIcon");
  // The notice is on neither list above, since its root is the main menu and not one of these
  // panels, so it is checked by hand.
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(root(notice)->name, "menuPanel");
  EXPECT_FALSE(notice->activeSelf());
  expectKind(*notice, 'B');
}

TEST_F(LayoutTest, EveryElementIsFoundOnceWithTheComponentOfItsKind) {
  for (const Element& e : kElements) {
    GameObject* o = one(e.name);
    if (!o) continue;
    expectKind(*o, e.kind);
    // Looks at the root and not at the element: an element may be active itself, because its
    // hidden panel already keeps it off the screen.
    EXPECT_FALSE(root(o)->activeSelf()) << e.name << " sits on a hidden panel";
  }
}

// Goes beyond the two lists to whatever else lies on the panels, such as backgrounds and labels. A
// second object with the same name would make a lookup by name ambiguous.
TEST_F(LayoutTest, NoNameOnThesePanelsIsUsedTwiceInTheScene) {
  for (const GameObject* o : ownObjects())
    EXPECT_EQ(byName_[o->name].size(), 1u) << "objects named " << o->name;
}

TEST_F(LayoutTest, RowTemplatesCarryTheirFieldsAndStayOutOfTheHierarchy) {
  Scene& scene = world_->scene();
  for (const auto& [name, fields] : kTemplates) {
    GameObject* t = scene.findTemplate(name);
    ASSERT_NE(t, nullptr) << "template " << name;
    // The index was built by visiting the scene, so a template found in it would be a live object
    // as well as a pattern for rows.
    EXPECT_EQ(byName_.count(name), 0u) << name << " must not also be a scene object";
    std::map<std::string, int> seen;
    std::vector<const GameObject*> inside;
    collect(*t, inside);
    // Counts names within this one template. A field that is absent reads as 0 and a doubled one
    // as 2, and both fail the comparison with 1. The same field name may appear in several
    // templates.
    for (const GameObject* o : inside) ++seen[o->name];
    for (const std::string& f : fields) EXPECT_EQ(seen[f], 1) << name << "/" << f;
  }
  GameObject* tournament = scene.findTemplate("TournamentChild");
  ASSERT_NE(tournament, nullptr);
  EXPECT_NE(tournament->find("select")->getComponent<Button>(), nullptr);
  EXPECT_NE(tournament->find("star")->getComponent<RawImage>(), nullptr);
}

// Ties together the three ways to reach a list: its tag, its name and the scroll view that moves
// it must all lead to one object.
TEST_F(LayoutTest, ListContainersAreTaggedLayoutsInsideTheirScrollViews) {
  struct List {
    const char* tag;
    const char* content;
    const char* viewport;
  };
  const List lists[] = {{"ListView", "listView", "leaderboard"},
                        {"RoyalView", "royalView", "tournamentPanel"},
                        {"RoyalList", "royalListView", "royalListPanel"},
                        {"HistoryView", "historyView", "historyPanel"},
                        {"InvitesView", "invitesView", "friendsPanel"}};
  Scene& scene = world_->scene();
  for (const List& l : lists) {
    auto tagged = scene.findAllWithTag(l.tag);
    // Code that takes the first object with the tag would be unsure of its list if there were two.
    ASSERT_EQ(tagged.size(), 1u) << l.tag;
    GameObject* content = tagged.front();
    EXPECT_EQ(content->name, l.content);
    EXPECT_NE(content->getComponent<VerticalLayout>(), nullptr) << l.content;
    // The scroll view has to be on the direct parent; one further up does not satisfy this.
    auto* view = content->parent() ? content->parent()->getComponent<ScrollView>() : nullptr;
    ASSERT_NE(view, nullptr) << l.content << " scrolls";
    // Compared as pointers: a scroll view that points at some other object would leave this list
    // standing still.
    EXPECT_EQ(view->content.get(), content);
    // the viewport lies on the panel named (or is it)
    GameObject* p = content;
    while (p && p->name != l.viewport) p = p->parent();
    EXPECT_NE(p, nullptr) << l.content << " under " << l.viewport;
  }
}

// With the code's left inset (screen width / 2.12) a 660-wide row sits centred on the screen.
TEST_F(LayoutTest, CodeInsetCentresRowsInTheWideLists) {
  const std::pair<const char*, const char*> cases[] = {{"listViewChild", "listView"},
                                                       {"listViewChild", "royalListView"},
                                                       {"TournamentChild", "royalView"}};
  Scene& scene = world_->scene();
  for (const auto& [tpl, list] : cases) {
    GameObject* content = one(list);
    ASSERT_NE(content, nullptr);
    // Created as a child of the list, so that apply() below places it like a real row.
    GameObject* row = scene.instantiate(*scene.findTemplate(tpl), {0, 0, 0}, content);
    auto* layout = content->getComponent<VerticalLayout>();
    // 720 / 2.12 is about 339.6, and floor makes it 339. A 660-wide row centred on 360 covers 30
    // to 690; the tolerance of 1 below absorbs the rounding.
    layout->left = std::floor(720 / 2.12f);
    layout->apply();
    Rect r = rectOf(*row);
    EXPECT_NEAR((r.left + r.right) / 2, 360, 1.0f) << tpl << " in " << list;
    EXPECT_TRUE(r.inside({0, 0, 720, 1280})) << tpl << " in " << list;
    scene.destroy(row);
  }
}

// Buttons are compared with the others shown at the same time: those of the panel itself, or
// of one of its sub-dialogs (a hidden child panel such as the filter dialog).
TEST_F(LayoutTest, ButtonsAreFingerSizedAndDoNotOverlap) {
  // Keyed by the object whose activation brings the buttons up together. Buttons with different
  // keys may lie over each other, as a dialog lies over the panel behind it.
  std::map<const GameObject*, std::vector<const GameObject*>> perLayer;
  for (const GameObject* o : ownObjects()) {
    if (!o->getComponent<Button>()) continue;
    const GameObject* layer = root(o);
    // Starts at the button and stops short of the root, overwriting layer on the way, so the
    // outermost hidden object below the root wins. With panel > hidden A > hidden B > button, the
    // key is A. With nothing hidden in between, the root stays the key. A button that is itself
    // hidden, under visible parents, forms a layer of its own.
    for (const GameObject* p = o; p->parent(); p = p->parent())
      if (!p->activeSelf()) layer = p;
    perLayer[layer].push_back(o);
  }
  for (auto& [layer, buttons] : perLayer) {
    for (size_t i = 0; i < buttons.size(); ++i) {
      Rect a = rectOf(*buttons[i]);
      // The limit is 90 units of height, less half a unit for rounding; the width is not checked.
      EXPECT_GE(a.top - a.bottom, 89.5f) << buttons[i]->name << " is too small to tap";
      // Starting after i takes each pair once and keeps a button from being compared with itself.
      for (size_t j = i + 1; j < buttons.size(); ++j)
        EXPECT_FALSE(a.overlaps(rectOf(*buttons[j])))
            << buttons[i]->name << " overlaps " << buttons[j]->name;
    }
  }
}

// Everything on a dialog card stays on it; everything on a screen stays on the 720 design.
TEST_F(LayoutTest, ContentStaysInsideItsCardAndTheScreen) {
  const Rect design{0, 0, 720, 1280};
  for (const GameObject* o : ownObjects()) {
    // Stays null for content that lies on no card; such content is held to the screen alone.
    const GameObject* card = nullptr;
    // Starts at the parent, so a card is not measured against itself. The loop goes on to the
    // root, so with nested cards the outermost one is used. The length test leaves out an object
    // named just "Card".
    for (const GameObject* p = o->parent(); p; p = p->parent())
      if (p->name.size() > 4 && (p->name.ends_with("Card") || p->name.ends_with("Dialog")))
        card = p;
    // Backgrounds and dimming layers are exempt, since they may reach past the card or the screen.
    if (o->name.ends_with("Bg") || o->name.ends_with("Dim")) continue;
    // Also searched from the parent upward, so the object that carries the scroll view is itself
    // still checked.
    bool scrolled = false;
    for (const GameObject* p = o->parent(); p; p = p->parent())
      if (p->getComponent<ScrollView>()) scrolled = true;
    if (scrolled) continue;  // scroll content is clipped by its viewport
    Rect r = rectOf(*o);
    if (card) {
      EXPECT_TRUE(r.inside(rectOf(*card))) << o->name << " leaves " << card->name;
    }
    EXPECT_TRUE(r.inside(design)) << o->name << " leaves the screen";
  }
}

}  // namespace
}  // namespace pobo
