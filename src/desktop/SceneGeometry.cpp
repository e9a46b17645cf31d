/*
 * Works out the rectangle of each shown object and the clip it is seen through. walkShown goes
 * depth first, parents before children, and hands each active object to a callback with the clip
 * inherited from the scroll views above it. With layout on, it places scroll content and stacked
 * children after the callback and before visiting the children, so a child is already in place
 * when its own turn comes.
 */
#include "desktop/SceneGeometry.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/Component.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/VerticalLayout.h"

namespace pobo {

bool Box::contains(Vec2 p) const {
  float dx = p.x - centre.x, dy = p.y - centre.y;
  if (angle != 0) {
    double r = -angle * 3.14159265358979323846 / 180.0;
    float c = static_cast<float>(std::cos(r)), s = static_cast<float>(std::sin(r));
    // Turns the offset back by the box's angle to compare it along the box's own axes: for a 100
    // by 20 box at 90 degrees, offset (0, 40) becomes (40, 0), which is inside.
    float rx = dx * c - dy * s, ry = dx * s + dy * c;
    dx = rx;
    dy = ry;
  }
  return std::fabs(dx) <= size.x / 2 && std::fabs(dy) <= size.y / 2;
}

ClipRect ClipRect::intersect(const ClipRect& o) const {
  ClipRect r{std::max(left, o.left), std::max(bottom, o.bottom), std::min(right, o.right),
             std::min(top, o.top)};
  // Without overlap, as with 0 to 10 against 20 to 30, right is raised to left, giving an empty
  // clip and not a negative width.
  if (r.right < r.left) r.right = r.left;
  if (r.top < r.bottom) r.top = r.bottom;
  return r;
}

Box boxOf(const GameObject& obj) {
  const Transform& t = obj.transform();
  Vec3 p = t.position();
  Vec3 s = t.lossyScale();
  Vec2 size = t.size();
  Box b;
  b.centre = {p.x, p.y};
  b.size = {std::fabs(size.x * s.x), std::fabs(size.y * s.y)};
  b.angle = t.rotationZ();
  b.flipX = s.x < 0;
  b.flipY = s.y < 0;
  return b;
}

namespace {

float contentExtent(GameObject& content) {
  float h = content.transform().size().y;
  if (auto* layout = content.getComponent<VerticalLayout>()) {
    float sum = layout->top;
    int n = 0;
    for (auto& ch : content.children()) {
      if (!ch->activeSelf()) continue;
      sum += ch->transform().size().y;  // as VerticalLayout::apply stacks them
      ++n;
    }
    // Gaps lie only between active children: top 10, three of height 40 and spacing 5 give 10 +
    // 120 + 10 = 140.
    if (n > 1) sum += layout->spacing * static_cast<float>(n - 1);
    h = std::max(h, sum);
  }
  return h;
}

}  // namespace

float scrollOverflow(GameObject& obj) {
  auto* sv = obj.getComponent<ScrollView>();
  GameObject* content = sv ? sv->content.get() : nullptr;
  if (!content) return 0;
  Box view = boxOf(obj);
  float scaleY = std::fabs(content->transform().lossyScale().y);
  return std::max(0.0f, contentExtent(*content) * scaleY - view.size.y);
}

float placeScrollContent(GameObject& obj) {
  auto* sv = obj.getComponent<ScrollView>();
  GameObject* content = sv ? sv->content.get() : nullptr;
  if (!content || !sv->enabled()) return 0;
  sv->verticalNormalizedPosition = std::clamp(sv->verticalNormalizedPosition, 0.0f, 1.0f);
  Box view = boxOf(obj);
  float overflow = scrollOverflow(obj);
  float scaleY = std::fabs(content->transform().lossyScale().y);
  float viewTop = view.centre.y + view.size.y / 2;
  // Position 1 shows the top and 0 the end. With the view's top at 250, overflow 40 and position
  // 0.25, the content's top goes to 280, 30 above the view.
  float top = viewTop + (1 - sv->verticalNormalizedPosition) * overflow;
  Vec3 p = content->transform().position();
  content->transform().setPosition({p.x, top - content->transform().size().y * scaleY / 2, p.z});
  return overflow;
}

void walkShown(const std::vector<std::shared_ptr<GameObject>>& roots, bool layout,
               const std::function<void(GameObject&, const std::optional<ClipRect>&)>& before) {
  std::function<void(GameObject&, const std::optional<ClipRect>&)> visit =
      [&](GameObject& o, const std::optional<ClipRect>& clip) {
        if (!o.activeSelf()) return;
        before(o, clip);
        std::optional<ClipRect> inner = clip;
        // A scroll view's rectangle clips its descendants, not itself, and a nested view can only
        // narrow the clip further.
        if (auto* sv = o.getComponent<ScrollView>(); sv && sv->enabled()) {
          if (layout) placeScrollContent(o);
          Box b = boxOf(o);
          ClipRect r{b.centre.x - b.size.x / 2, b.centre.y - b.size.y / 2,
                     b.centre.x + b.size.x / 2, b.centre.y + b.size.y / 2};
          inner = clip ? clip->intersect(r) : r;
        }
        if (layout)
          if (auto* vl = o.getComponent<VerticalLayout>(); vl && vl->enabled()) vl->apply();
        // Copy: a visitor may not change the hierarchy, but be safe against reallocation.
        auto children = o.children();
        for (auto& ch : children) visit(*ch, inner);
      };
  auto copy = roots;
  for (auto& r : copy) visit(*r, std::nullopt);
}

}  // namespace pobo
