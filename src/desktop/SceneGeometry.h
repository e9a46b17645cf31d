#pragma once
// Where scene objects are on the screen, in game coordinates (pixels, origin bottom-left,
// y up): the rectangle of an object is centred on its world position, its size is the
// transform's size times the world scale, turned by the world z rotation.
#include <functional>
#include <optional>

#include "platform/scene/Component.h"
#include "platform/scene/GameObject.h"

namespace pobo {

// The one place where y flips between the game (y up) and SDL (y down), both ways.
inline float flipY(float y, int screenHeight) {
  return static_cast<float>(screenHeight) - y;
}

struct Box {
  Vec2 centre;
  Vec2 size;           // never negative
  float angle = 0;     // degrees, counter-clockwise
  bool flipX = false;  // negative world scale
  bool flipY = false;
  bool contains(Vec2 p) const;
};

struct ClipRect {  // axis-aligned, game coordinates
  float left, bottom, right, top;
  bool contains(Vec2 p) const { return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top; }
  ClipRect intersect(const ClipRect& o) const;
};

Box boxOf(const GameObject& obj);

// Visits every object shown on screen in drawing order (hierarchy order, parents before
// children), skipping inactive subtrees. clip is the intersection of the ScrollView
// viewports above the object (none: unclipped). before runs ahead of an object's children
// (the renderer lays out and draws there); when layout is true, VerticalLayouts and
// ScrollView contents are positioned before their children are visited.
void walkShown(const std::vector<std::shared_ptr<GameObject>>& roots, bool layout,
               const std::function<void(GameObject&, const std::optional<ClipRect>&)>& before);

// Puts a ScrollView's content where its verticalNormalizedPosition says (1: top edge of the
// content at the top of the viewport); returns how far the content overflows the viewport
// in game pixels (0 when it fits).
float placeScrollContent(GameObject& scrollObject);
float scrollOverflow(GameObject& scrollObject);

}  // namespace pobo
