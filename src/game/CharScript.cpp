/*
 * Each card watches its own screen position: once inside the middle band it records itself as
 * GameCode::selectedChar and rewrites the UI's name, price, icon and button. The row moves
 * separately, easing towards the offset of the card it aims at, and that motion brings a card into
 * the band. The two classes meet in GameCode's static values and the names table.
 */
#include "game/CharScript.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "account/Multiplayer.h"
#include "game/GameCode.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"
#include "screens/UI.h"

namespace pobo {

namespace {

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for a negative char.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

}  // namespace

int CharScript::indexOf(const std::string& id) {
  for (size_t i = 0; i < names.size(); ++i)
    if (id == names[i]) return static_cast<int>(i);
  return -1;
}

std::string CharScript::idOfTag(const std::string& tag) {
  std::string id = lower(tag);
  return indexOf(id) >= 0 ? id : std::string();
}

// A card the table does not know would sell a character that cannot be played.
void CharScript::configure(const ComponentConfig&) {
  if (idOfTag(gameObject().tag).empty())
    throw SceneError("shop card '" + gameObject().name + "' has tag '" + gameObject().tag +
                     "', which names no character");
}

void CharScript::start() {
  id = lower(gameObject().tag);
  const int i = indexOf(id);
  // Relies on configure having refused tags missing from the table; an index of -1 would reach far
  // outside prices.
  price = prices[static_cast<size_t>(i)];
  blank = "blank";
  diamond = "diamond_ico";
}

void CharScript::update() {
  const float x = transform().position().x;
  const float mid = static_cast<float>(Screen::width() / 2);
  UI* ui = Multiplayer::ui;
  // On a 720 wide screen the band is x from 260 to 460, ends excluded. The last test limits the
  // caption work to the frame in which the selection changes.
  if (x > mid - 100 && x < mid + 100 && GameCode::selectedChar != id) {
    GameCode::selectedChar = id;
    if (ui && ui->charName) ui->charName->text = upper(id);
    GameObject* select = ui ? ui->charSelectButton : nullptr;
    if (GameCode::equippedChar == id) {
      if (select) select->setActive(false);
    } else {
      if (select) select->setActive(true);
      const auto& owned = GameCode::characters;
      const bool have = std::find(owned.begin(), owned.end(), id) != owned.end();
      RawImage* icon = ui && ui->charGemIcon ? ui->charGemIcon->getComponent<RawImage>() : nullptr;
      if (have) {
        if (ui && ui->charPrice) ui->charPrice->text = "USE";
        if (icon) icon->texture = blank;
      } else {
        GameCode::selectedPrice = price;
        if (ui && ui->charPrice) ui->charPrice->text = std::to_string(price);
        if (icon) icon->texture = diamond;
      }
    }
  }
  // Outside the block above, so a card that has lost the selection shrinks on its own next update.
  const float s = GameCode::selectedChar == id ? 1.25f : 1.0f;
  transform().setLocalScale({s, s, 0});
}

// ---- the row ----

void CharRow::configure(const ComponentConfig& cfg) {
  step = cfg.number("step", 260);
  count = cfg.integer("count", 8);
}

void CharRow::start() {
  // An id missing from the table gives -1, which becomes the first card.
  jumpTo(std::max(0, CharScript::indexOf(GameCode::equippedChar)));
}

void CharRow::update() {
  Vec3 p = transform().localPosition();
  const float target = -step * static_cast<float>(index);
  // At 60 frames a second k is 12 / 60 = 0.2 of the remaining way; the cap at 1 stops a long frame
  // from overshooting.
  const float k = std::min(1.0f, speed * Time::deltaTime());
  p.x += (target - p.x) * k;
  // Easing alone just nears the target, so the last half unit is snapped.
  if (std::fabs(target - p.x) < 0.5f) p.x = target;
  transform().setLocalPosition(p);
}

void CharRow::previous() {
  index = std::max(0, index - 1);
}

void CharRow::next() {
  index = std::min(count - 1, index + 1);
}

void CharRow::jumpTo(int i) {
  // count must be at least 1, or the bounds of the clamp cross.
  index = std::clamp(i, 0, count - 1);
  Vec3 p = transform().localPosition();
  p.x = -step * static_cast<float>(index);
  transform().setLocalPosition(p);
}

}  // namespace pobo
