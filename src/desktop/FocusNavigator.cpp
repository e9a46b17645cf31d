#include "desktop/FocusNavigator.h"

#include <algorithm>
#include <cmath>

#include "platform/Engine.h"
#include "platform/ui/Button.h"
#include "platform/ui/InputField.h"
#include "platform/ui/ScrollView.h"

namespace pobo {
namespace {

bool isControl(const GameObject& o) {
  if (auto* b = o.getComponent<Button>(); b && b->enabled() && b->interactable) return true;
  if (auto* f = o.getComponent<InputField>(); f && f->enabled()) return true;
  return false;
}

GameObject* scrollViewAbove(GameObject& o) {
  for (GameObject* p = o.parent(); p; p = p->parent())
    if (auto* sv = p->getComponent<ScrollView>(); sv && sv->enabled()) return p;
  return nullptr;
}

bool within(GameObject* hit, const GameObject& o) {
  for (; hit; hit = hit->parent())
    if (hit == &o) return true;
  return false;
}

float top(const Box& b) {
  return b.centre.y + b.size.y / 2;
}
float bottom(const Box& b) {
  return b.centre.y - b.size.y / 2;
}

}  // namespace

FocusNavigator::FocusNavigator(Engine& engine, HitTest hitTest)
    : engine_(engine), hitTest_(std::move(hitTest)) {}

bool FocusNavigator::reachable(GameObject& o) {
  if (!o.activeInHierarchy() || !isControl(o)) return false;
  if (within(hitTest_(boxOf(o).centre), o)) return true;
  // In a list but scrolled out of view (or under the screen's fixed top bar): reachable when
  // the list is, so a move can scroll to it.
  GameObject* sv = scrollViewAbove(o);
  return sv && within(hitTest_(boxOf(*sv).centre), *sv);
}

std::vector<GameObject*> FocusNavigator::controls() {
  std::vector<GameObject*> found;
  walkShown(engine_.scene().roots(), false, [&](GameObject& o, const std::optional<ClipRect>&) {
    if (isControl(o) && reachable(o)) found.push_back(&o);
  });
  // Reading order: rows from the top (two controls share a row when their centres lie within
  // half the smaller height of each other), left to right within a row.
  std::stable_sort(found.begin(), found.end(), [](GameObject* a, GameObject* b) {
    return boxOf(*a).centre.y > boxOf(*b).centre.y;
  });
  std::vector<std::vector<GameObject*>> rows;
  float rowY = 0, rowH = 0;
  for (GameObject* o : found) {
    const Box b = boxOf(*o);
    if (rows.empty() || std::fabs(rowY - b.centre.y) > std::min(rowH, b.size.y) / 2) {
      rows.emplace_back();
      rowY = b.centre.y;
      rowH = b.size.y;
    }
    rows.back().push_back(o);
  }
  std::vector<GameObject*> ordered;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](GameObject* a, GameObject* b) {
      return boxOf(*a).centre.x < boxOf(*b).centre.x;
    });
    ordered.insert(ordered.end(), row.begin(), row.end());
  }
  return ordered;
}

void FocusNavigator::settle() {
  GameObject* f = focused_.get();
  if (f && reachable(*f)) return;
  // Covered by a dialog (still shown, not reachable): remembered for when the dialog closes.
  if (f && f->activeInHierarchy() && isControl(*f)) remembered_.push_back(focused_);
  focused_ = ObjRef();
  while (!remembered_.empty()) {
    GameObject* r = remembered_.back().get();
    if (!r || !r->activeInHierarchy()) {
      remembered_.pop_back();
      continue;
    }
    if (reachable(*r)) {
      focused_ = remembered_.back();
      remembered_.pop_back();
    }
    break;
  }
  if (!focused_.get()) {
    auto all = controls();
    if (!all.empty()) setFocus(all.front());
  }
}

GameObject* FocusNavigator::focused() {
  if (!shown_) return nullptr;
  settle();
  return focused_.get();
}

void FocusNavigator::setFocus(GameObject* o) {
  focused_ = o;
  if (o) scrollIntoView(*o);
}

void FocusNavigator::move(Move m) {
  const bool wasShown = shown_;
  shown_ = true;
  settle();
  GameObject* f = focused_.get();
  // The first key press shows where the focus is before it moves it.
  if (!wasShown || !f) return;
  auto all = controls();
  auto it = std::find(all.begin(), all.end(), f);
  if (it == all.end() || all.size() < 2) return;
  const size_t i = static_cast<size_t>(it - all.begin());
  const size_t n = all.size();
  switch (m) {
    case Move::Next:
    case Move::Right:
      setFocus(all[(i + 1) % n]);
      return;
    case Move::Previous:
    case Move::Left:
      setFocus(all[(i + n - 1) % n]);
      return;
    case Move::Up:
    case Move::Down: {
      // The next row that way (the nearest centre beyond the focused row), then the control
      // of that row closest in x; within the focused control's own list first, so a list
      // scrolled under a fixed bar is walked before the bar.
      const Box from = boxOf(*f);
      auto beyond = [&](const Box& b) {
        return m == Move::Up ? b.centre.y - from.centre.y : from.centre.y - b.centre.y;
      };
      auto nearest = [&](const std::vector<GameObject*>& pool) -> GameObject* {
        float rowDy = -1;
        for (GameObject* o : pool) {
          const Box b = boxOf(*o);
          const float dy = beyond(b);
          if (dy > std::min(from.size.y, b.size.y) / 2 && (rowDy < 0 || dy < rowDy)) rowDy = dy;
        }
        GameObject* pick = nullptr;
        float pickDx = 0;
        for (GameObject* o : pool) {
          const Box b = boxOf(*o);
          if (rowDy < 0 || std::fabs(beyond(b) - rowDy) > b.size.y / 2) continue;
          const float dx = std::fabs(b.centre.x - from.centre.x);
          if (!pick || dx < pickDx) {
            pick = o;
            pickDx = dx;
          }
        }
        return pick;
      };
      GameObject* best = nullptr;
      if (GameObject* list = scrollViewAbove(*f)) {
        std::vector<GameObject*> same;
        for (GameObject* o : all)
          if (scrollViewAbove(*o) == list) same.push_back(o);
        best = nearest(same);
      }
      if (!best) best = nearest(all);
      if (!best) best = m == Move::Up ? all.back() : all.front();  // wraps around
      setFocus(best);
      return;
    }
  }
}

void FocusNavigator::scrollIntoView(GameObject& o) {
  GameObject* svObj = scrollViewAbove(o);
  if (!svObj) return;
  auto* sv = svObj->getComponent<ScrollView>();
  const float overflow = scrollOverflow(*svObj);
  if (overflow <= 0) return;
  placeScrollContent(*svObj);
  const Box view = boxOf(*svObj);
  const Box b = boxOf(o);
  float shift = 0;  // how far the content must move up
  if (top(b) > top(view)) shift = top(view) - top(b);
  if (bottom(b) < bottom(view)) shift = bottom(view) - bottom(b);
  sv->verticalNormalizedPosition =
      std::clamp(sv->verticalNormalizedPosition - shift / overflow, 0.0f, 1.0f);
  placeScrollContent(*svObj);
  // Still partly under something fixed over the list (a top bar): on towards the list's
  // middle until its centre and both its edges' middles are clear.
  auto clear = [&] {
    const Box now = boxOf(o);
    const float inset = now.size.y * 0.1f;
    return within(hitTest_(now.centre), o) &&
           within(hitTest_({now.centre.x, top(now) - inset}), o) &&
           within(hitTest_({now.centre.x, bottom(now) + inset}), o);
  };
  constexpr float kStep = 40;
  for (int i = 0; i < 40 && !clear(); ++i) {
    const float toward = boxOf(o).centre.y > view.centre.y ? -kStep : kStep;  // content moves
    const float before = sv->verticalNormalizedPosition;
    sv->verticalNormalizedPosition = std::clamp(before - toward / overflow, 0.0f, 1.0f);
    if (sv->verticalNormalizedPosition == before) break;
    placeScrollContent(*svObj);
  }
}

std::optional<Box> FocusNavigator::outline() {
  if (engine_.input().steering) return std::nullopt;  // in play the keys steer
  GameObject* f = focused();
  if (!f) return std::nullopt;
  return boxOf(*f);
}

}  // namespace pobo
