// Scene-file reading and the small behaviours of the UI element types.
#include <algorithm>

#include "platform/log/Log.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/scene/GameObject.h"
#include "platform/scene/Scene.h"
#include "platform/time/Time.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Panel.h"
#include "platform/ui/PictureAnimation.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/VerticalLayout.h"

namespace pobo {

void Panel::configure(const ComponentConfig& cfg) {
  color = cfg.color("color", color);
  cornerRadius = cfg.number("radius", cornerRadius);
  borderColor = cfg.color("border", borderColor);
  // Without a given width the border is 2 wide if its colour has any alpha and 0 otherwise, so the
  // colour must be read first.
  borderWidth = cfg.number("borderWidth", borderColor.a ? 2.0f : 0.0f);
}

void Text::configure(const ComponentConfig& cfg) {
  text = cfg.text("text", text);
  fontSize = cfg.integer("size", fontSize);
  color = cfg.color("color", color);
  bold = cfg.flag("bold", bold);
  key = cfg.text("key", key);
  minSize = cfg.integer("minSize", minSize);
  // Compared with the size just read, so fontSize must be set before this check.
  if (minSize < 0 || minSize > fontSize) throw SceneError("field 'minSize' must be 0 to 'size'");
  std::string a = cfg.text("align", "center");
  if (a == "left")
    align = TextAlign::Left;
  else if (a == "right")
    align = TextAlign::Right;
  else if (a == "center")
    align = TextAlign::Center;
  else
    throw SceneError("field 'align' must be left, center or right");
}

void Image::configure(const ComponentConfig& cfg) {
  sprite = cfg.text("sprite", sprite);
  color = cfg.color("color", color);
  preserveAspect = cfg.flag("preserveAspect", preserveAspect);
}

void RawImage::configure(const ComponentConfig& cfg) {
  texture = cfg.text("texture", texture);
  color = cfg.color("color", color);
}

void Button::configure(const ComponentConfig& cfg) {
  operations_ = cfg.texts("onClick");
  // Checks the names while the scene is read, so a misspelt operation stops the loading instead of
  // showing up at the first click.
  for (auto& op : operations_)
    if (!Operations::has(op)) throw SceneError("unknown operation '" + op + "'");
  arg_ = cfg.text("arg", "");
  interactable = cfg.flag("interactable", interactable);
}

void Button::click() {
  if (!interactable) return;
  // Copies: a listener may rewire this button.
  auto ops = operations_;
  auto arg = arg_;
  auto listeners = listeners_;
  for (auto& op : ops) Operations::call(op, arg);
  for (auto& fn : listeners) fn();
}

namespace {
// Counts the bytes that are not UTF-8 continuation bytes, which is one per character: "é" has two
// bytes and counts once.
size_t codePoints(const std::string& s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}
}  // namespace

void InputField::type(const std::string& utf8) {
  size_t have = codePoints(text);
  for (size_t i = 0; i < utf8.size();) {
    size_t len = 1;
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte tells how many bytes to take, so a character is added whole or not at all when
    // the limit is reached.
    if (c >= 0xF0)
      len = 4;
    else if (c >= 0xE0)
      len = 3;
    else if (c >= 0xC0)
      len = 2;
    // The limit is in characters, not bytes, and is tested before each one. A field already at or
    // over maxLength takes nothing more.
    if (static_cast<int>(have) >= maxLength) break;
    if (c >= 0x20 && c != 0x7F) {  // no control characters in a one-line field
      text += utf8.substr(i, len);
      ++have;
    }
    i += len;
  }
}

void InputField::backspace() {
  if (text.empty()) return;
  // Steps back over continuation bytes to the lead byte: for 61 C3 A9 it goes from index 2 to 1,
  // and erasing from there leaves "a".
  size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  text.erase(i);
}

void InputField::configure(const ComponentConfig& cfg) {
  text = cfg.text("text", text);
  placeholder = cfg.text("placeholder", placeholder);
  placeholderKey = cfg.text("placeholderKey", placeholderKey);
  maxLength = cfg.integer("maxLength", maxLength);
  secret = cfg.flag("secret", secret);
}

std::string InputField::shown() const {
  if (!secret) return text;
  std::string dots;
  // One dot for each lead byte, so the number of dots matches the characters that type() counts
  // and not the bytes.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) dots += "\u2022";
  return dots;
}

void ScrollView::configure(const ComponentConfig& cfg) {
  content = cfg.optionalRef("content");
  verticalNormalizedPosition = cfg.number("position", verticalNormalizedPosition);
}

// Stacks the active children downwards from the top left; an inactive child takes no room.
// Positions are centres measured from the middle of this rectangle, with y upwards. With height
// 200, top 10 and spacing 5, y starts at 90; a child 40 high is centred at 70 and the next one
// starts at 45. Each child keeps its own z.
void VerticalLayout::apply() {
  Vec2 size = transform().size();
  float y = size.y / 2 - top;
  for (auto& child : gameObject().children()) {
    if (!child->activeSelf()) continue;
    Vec2 cs = child->transform().size();
    Vec3 lp = child->transform().localPosition();
    child->transform().setLocalPosition({-size.x / 2 + left + cs.x / 2, y - cs.y / 2, lp.z});
    y -= cs.y + spacing;
  }
}

void VerticalLayout::configure(const ComponentConfig& cfg) {
  left = cfg.number("left", left);
  top = cfg.number("top", top);
  spacing = cfg.number("spacing", spacing);
}

// An unknown name is logged but still remembered and counted; the update() at the end then clears
// playing_.
void PictureAnimation::play(const std::string& name) {
  if (!clips.count(name)) Log::error("No animation " + name + " on " + gameObject().name);
  lastPlayed_ = name;
  ++playCount_;
  playing_ = true;
  startedAt_ = Time::time();
  // Shows the first frame at once instead of leaving the old picture until the next update.
  update();
}

void PictureAnimation::update() {
  if (!playing_) return;
  auto it = clips.find(lastPlayed_);
  if (it == clips.end() || it->second.empty()) {
    playing_ = false;
    return;
  }
  const auto& frames = it->second;
  // The frame follows from the elapsed time, not from the number of updates, so a slow game skips
  // pictures and keeps the speed: at 12 fps, 0.5 s after the start is frame 6.
  size_t frame = static_cast<size_t>((Time::time() - startedAt_) * fps);
  if (frame >= frames.size()) {
    if (loop) {
      // Wraps around by the remainder: with 10 frames, frame 13 shows frame 3.
      frame %= frames.size();
    } else {
      // A clip that does not loop ends on its last frame, which stays on the Image after playing_
      // is cleared.
      frame = frames.size() - 1;
      playing_ = false;
    }
  }
  // Without an Image on the object the animation still runs and ends on time; it just draws
  // nothing.
  if (auto* img = getComponent<Image>()) img->sprite = frames[frame];
}

void PictureAnimation::configure(const ComponentConfig& cfg) {
  fps = cfg.number("fps", fps);
  loop = cfg.flag("loop", loop);
  // Without "clips" the existing map stays as it is. The shape is checked first, so the scene's
  // error names the animation that is wrong.
  if (cfg.has("clips")) {
    const auto& c = cfg.fields().at("clips");
    if (!c.is_object()) throw SceneError("field 'clips' must map names to frame lists");
    for (auto& [name, frames] : c.items()) {
      if (!frames.is_array()) throw SceneError("animation '" + name + "' must list frames");
      for (auto& f : frames) clips[name].push_back(f.get<std::string>());
    }
  }
}

}  // namespace pobo
