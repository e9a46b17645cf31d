/*
 * Fills one leaderboard row when it starts, choosing its player by how many rows have registered
 * before it. The row's parent decides the source: a list tagged "RoyalList" shows the tournament's
 * players, any other list shows the cloud leaderboard. The entry is copied, fill() sets texts,
 * icons and prizes, and tournament standings then correct the place and trophy. A player's photo
 * is downloaded by a routine that outlasts start(), while a player without one gets a random
 * mascot. Rows must start in display order, since each takes the next index.
 */
#include "competitions/ListViewScript.h"

#include <mutex>
#include <optional>

#include "account/AccountServices.h"
#include "account/CloudValues.h"
#include "account/Multiplayer.h"
#include "competitions/Mascots.h"
#include "competitions/RoyalRumbleScript.h"
#include "game/GameCode.h"
#include "platform/log/Log.h"
#include "platform/random/Random.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/Scene.h"
#include "platform/thread/WorkerPool.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/Strings.h"
#include "screens/UI.h"

namespace pobo {
namespace {

// This helper and the two after it ignore a null target, so callers need no checks of their own.
void setText(Text* t, const std::string& value) {
  if (t) t->text = value;
}

void setTexture(RawImage* image, const std::string& name) {
  if (image) image->texture = name;
}

void show(GameObject* o, bool on) {
  if (o) o->setActive(on);
}

// Whole number with comma thousands separators ("{0:n0}").
std::string groupedThousands(int64_t v) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left are a multiple of three: 1234567 has 7 digits, so
    // commas come before index 1 (6 left) and index 4 (3 left), giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return v < 0 ? "-" + out : out;
}

}  // namespace

std::string ListViewScript::prizeText(float amount) {
  return amountText(amount);
}

void ListViewScript::configure(const ComponentConfig& cfg) {
  coloredMask = cfg.text("coloredMask", coloredMask);
}

// Looks up every part by name and throws SceneError when one is missing or has the wrong
// component, so a broken row layout shows up at start and not as a blank field later.
void ListViewScript::findParts() {
  GameObject& row = gameObject();
  auto part = [&row](const char* n) -> GameObject* {
    GameObject* o = row.find(n);
    if (!o) throw SceneError(std::string("leaderboard row has no '") + n + "'");
    return o;
  };
  auto text = [&](const char* n) {
    Text* t = part(n)->getComponent<Text>();
    if (!t) throw SceneError(std::string("leaderboard row part '") + n + "' is not a text");
    return t;
  };
  auto picture = [&](const char* n) {
    RawImage* r = part(n)->getComponent<RawImage>();
    if (!r) throw SceneError(std::string("leaderboard row part '") + n + "' is not a raw image");
    return r;
  };
  name = text("name");
  score = text("score");
  score2 = text("score2");
  moneyText = text("moneyText");
  moneyText2 = text("moneyText2");
  indexText = text("indexText");
  avatar = picture("avatar");
  trophy = picture("trophy");
  scoreicon = picture("scoreicon");
  avatarMask = picture("avatarMask");
  img = part("img");
  moneyIco = part("moneyIco");
  cashIcon = part("cashIcon");
}

void ListViewScript::start() {
  findParts();
  mascots = scene().findComponent<Mascots>();
  GameCode* game = GameCode::game ? GameCode::game : scene().findComponent<GameCode>();
  if (!game) return;
  // The third row to start finds two registered, takes index 2 and shows "3". Nothing is
  // registered until the end of this method, so the count does not yet include this row.
  index = static_cast<int32_t>(game->leaderboardItems.size());
  setText(indexText, std::to_string(index + 1));

  GameObject* list = gameObject().parent();
  const bool royal = list && list->tag == "RoyalList";
  std::optional<User> entry;
  bool empty = false;
  if (royal) {
    // A row beyond the end of the list gets no entry and keeps the look it has in the scene, apart
    // from its number.
    if (static_cast<size_t>(index) < RoyalRumbleScript::players.size())
      entry = RoyalRumbleScript::players[static_cast<size_t>(index)];
  } else {
    // The lock lasts only for the copy; the rest of the method works on that copy and not on the
    // shared list.
    std::lock_guard lock(Multiplayer::usersMutex);
    empty = Multiplayer::leaderboardEmpty;
    if (static_cast<size_t>(index) < Multiplayer::users.size())
      entry = Multiplayer::users[static_cast<size_t>(index)];
  }

  // Only a cloud leaderboard can be empty in this sense, as the flag stays false for tournament
  // rows. If the list still holds an entry at this index, its name is shown instead of the fixed
  // text.
  if (empty) {
    for (Text* t : {score, score2, indexText, moneyText, moneyText2}) setText(t, "");
    setText(name, entry ? entry->name : "No Users On This List Yet");
    setTexture(scoreicon, "blank");
    setTexture(avatar, "blank");
    show(moneyIco, false);
    show(img, false);
  } else if (entry) {
    // A tournament row counts as a top-scores row, which keeps the gem prizes and the cash layout
    // away from it.
    const auto board = royal ? Multiplayer::Leaderboard::Top_Scores : Multiplayer::thisLeaderboard;
    const bool gemBoard = board == Multiplayer::Leaderboard::Todays_Gems ||
                          board == Multiplayer::Leaderboard::Yesterdays_Gems;
    fill(*entry, gemBoard, board == Multiplayer::Leaderboard::Top_Cashouts);
    // A tournament row shows the backend's place (equal scores share one) and marks winners.
    if (royal && static_cast<size_t>(index) < RoyalRumbleScript::standings.size()) {
      // Runs after fill() because it overrides the place and trophy derived from the index. If two
      // players tie for first, the second row got "2" and silver there; here it gets the shared
      // position 1, and gold only if marked as a winner.
      const auto& standing = RoyalRumbleScript::standings[static_cast<size_t>(index)];
      setText(indexText, std::to_string(standing.position));
      setTexture(trophy, standing.winner ? "gold" : "blank");
      if (standing.me && name) {  // the player's own row
        name->text += " (" + Strings::youText + ")";
        name->color = {255, 215, 0, 255};
      }
    }
  }
  // Registered even without an entry, so that the next row moves on to the next index.
  game->leaderboardItems.emplace_back(&gameObject());
}

void ListViewScript::fill(const User& u, bool gemBoard, bool cashBoard) {
  setText(score, std::to_string(u.score));
  photoUrl = u.photoUrl;
  setText(name, u.name);
  if (gemBoard) {
    setTexture(scoreicon, "diamond");
  } else if (cashBoard) {
    // Cash rows show their figure in score2 with thousands separators and clear the plain score.
    setText(moneyText, "");
    setText(moneyText2, "");
    setText(score2, groupedThousands(u.score));
    setText(score, "");
    setTexture(scoreicon, "blank");
    show(cashIcon, true);
  } else {
    setText(moneyText, "");
    setText(moneyText2, "");
    setText(score2, "");
    setTexture(scoreicon, "star");
    show(cashIcon, false);
  }
  // Hidden by default; only a gem row that reaches the minimum score turns it back on below.
  show(moneyIco, false);

  const int32_t place = index + 1;
  auto money = [this](float amount) {
    setText(moneyText, prizeText(amount));
    setText(moneyText2, prizeText(amount));
  };
  // Off the gem boards the first three places get a trophy but no prize amount.
  if (!gemBoard) {
    if (place == 1) setTexture(trophy, "gold");
    if (place == 2) setTexture(trophy, "silver");
    if (place == 3) setTexture(trophy, "bronze");
  } else if (u.score >= minimum) {
    show(moneyIco, true);
    // Turns the tier sizes into the last place of each tier. With sizes 1, 2, 3, 4 and 10 the
    // bounds are 1, 3, 6, 10 and 20: place 5 passes the tests for 20, 10 and 6 and ends with
    // bronze. G is 64 bits wide, so the running sums are too.
    const int64_t G = gold, S = G + silver, B = S + bronze, E1 = B + extra1, E2 = E1 + extra2;
    // Later tiers overwrite earlier ones: the best tier the place reaches wins.
    if (place <= E2) money(Multiplayer::extra2);
    if (place <= E1) money(Multiplayer::extra1);
    if (place <= B) {
      setTexture(trophy, "bronze");
      money(Multiplayer::bronze);
    }
    if (place <= S) {
      setTexture(trophy, "silver");
      money(Multiplayer::silver);
    }
    if (place <= G) {
      setTexture(trophy, "gold");
      money(Multiplayer::gold);
    }
    // Past the last tier no amount was set, so the icon shown above is hidden again; with the
    // bounds 1 to 20 this starts at place 21.
    if (place > E2) show(moneyIco, false);
  }

  if (photoUrl.empty()) {
    // The mask is set only for mascots; a row with a photo keeps the mask it has.
    SetMascotMask(avatarMask, coloredMask);
    if (mascots) SetRandomMascot(avatar, mascots->images);
  } else {
    startRoutine(SetImage(photoUrl, avatar));
  }
}

// Downloads a picture and puts it on the image. The address is taken by value because the routine
// goes on after its caller has returned, when a reference could dangle. With no address, services
// or client it ends quietly.
Routine ListViewScript::SetImage(std::string URLstring, RawImage* image) {
  if (URLstring.empty()) co_return;
  auto services = AccountServices::get();
  if (!services || !services->http) co_return;
  // The row may be destroyed during the download, so the routine keeps a checkable reference to
  // the object and does not use the raw image pointer after the wait.
  ObjRef holder = image ? ObjRef(&image->gameObject()) : ObjRef();
  HttpRequest req;
  req.url = URLstring;
  req.timeoutMs = services->httpTimeoutMs;
  req.followRedirects = true;
  Pending<HttpResponse> pending;
  services->http->send(
      std::move(req), [pending](HttpResponse r) { pending.resolve(std::move(r)); }, onWorkers());
  HttpResponse r = co_await pending;
  // A transport error or a status outside 200 to 299 leaves the current picture in place and is
  // only logged.
  if (!r.error.empty() || r.status < 200 || r.status > 299) {
    Log::info(!r.error.empty() ? r.error : "HTTP " + std::to_string(r.status));
    co_return;
  }
  // Checks that the object still exists and looks the component up again, since either may have
  // gone during the wait.
  if (holder)
    if (auto* shown = holder->getComponent<RawImage>())
      shown->setEncoded(std::vector<uint8_t>(r.body.begin(), r.body.end()));
}

void ListViewScript::SetRandomMascot(RawImage* avatarImage,
                                     const std::vector<std::string>& images) {
  Log::info("this is the size " + std::to_string(images.size()));
  // An empty list has to stop here, as the range below would otherwise run from 0 to -1. With 3
  // images it runs from 0 to 2, the valid indexes.
  if (images.empty() || !avatarImage) return;
  avatarImage->texture =
      images[static_cast<size_t>(Random::menuRange(0, static_cast<int>(images.size()) - 1))];
}

void ListViewScript::SetMascotMask(RawImage* mask, const std::string& sprite) {
  if (mask) mask->texture = sprite;
}

}  // namespace pobo
