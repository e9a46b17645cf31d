/*
 * Turns SDL mouse, touch, keyboard and game controller events into the engine's per-frame touches
 * and key presses, and drives the menu controls directly. A frame runs beginFrame, then handle for
 * its events, then endFrame: the first empties the key list, the second fills it and updates
 * pointer and steering state, the last publishes both. Pointer presses find their control through
 * hitTest, while keys and controllers move a focus and press what it rests on. Steering from keys,
 * d-pad or stick is merged into one side and published as an extra touch on the left or right half
 * of the screen. Whether the engine is steering decides if arrows, d-pad and stick steer or move
 * the focus.
 */
#include "desktop/DesktopInput.h"

#include <algorithm>
#include <cmath>

#include "desktop/SceneGeometry.h"
#include "platform/Engine.h"
#include "platform/input/KeyBindings.h"
#include "platform/scene/Component.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"

namespace pobo {
namespace {

// Measured in game units from where the press began, and only while a scroll view is under the
// press.
constexpr float kDragSlop = 12;   // pixels a press may wander and still click
constexpr float kWheelStep = 80;  // pixels per wheel notch
// The left stick steers or moves the focus past this much of its travel, and lets go below
// the lower mark, so a stick resting near the threshold does not flicker.
constexpr int kStickOn = 16000;
constexpr int kStickOff = 8000;

// The four directions of the arrow keys or the d-pad, whichever codes name them.
template <class Code>
std::optional<FocusNavigator::Move> arrow(Code c, Code up, Code down, Code left, Code right) {
  if (c == up) return FocusNavigator::Move::Up;
  if (c == down) return FocusNavigator::Move::Down;
  if (c == left) return FocusNavigator::Move::Left;
  if (c == right) return FocusNavigator::Move::Right;
  return std::nullopt;
}

// An empty action equals none of these, so an unbound key gives 0, meaning no side.
int sideOf(std::optional<KeyAction> a) {
  if (a == KeyAction::SteerLeft || a == KeyAction::SteerLeftAlt) return -1;
  if (a == KeyAction::SteerRight || a == KeyAction::SteerRightAlt) return 1;
  return 0;
}

// A disabled component is passed over, so a disabled button neither stops the pointer nor gets
// clicked.
template <class T>
T* enabledOn(const GameObject& o) {
  for (auto& c : o.components())
    if (auto* t = dynamic_cast<T*>(c.get()); t && t->enabled()) return t;
  return nullptr;
}

// Things drawn with some colour stop the pointer, as do the controls themselves; an empty
// container or a fully transparent panel lets it through.
bool takesPointer(const GameObject& o) {
  if (enabledOn<Button>(o) || enabledOn<InputField>(o) || enabledOn<ScrollView>(o)) return true;
  // A panel with a clear fill still counts when it has a visible border.
  if (auto* p = enabledOn<Panel>(o);
      p && (p->color.a > 0 || (p->borderWidth > 0 && p->borderColor.a > 0)))
    return true;
  if (auto* i = enabledOn<Image>(o); i && !i->sprite.empty() && i->color.a > 0) return true;
  if (auto* r = enabledOn<RawImage>(o);
      r && r->color.a > 0 && (r->encoded() || !r->texture.empty()))
    return true;
  return false;
}

// The search starts at the object itself, so a press on a label inside a button finds the button.
// A null object gives null, which lets callers pass a missed hit test straight in.
template <class T>
GameObject* ancestorWith(GameObject* o) {
  for (; o; o = o->parent())
    if (enabledOn<T>(*o)) return o;
  return nullptr;
}

}  // namespace

// The focus navigator keeps a callback bound to this object, so the object must stay at its
// address for as long as the navigator lives.
DesktopInput::DesktopInput(Engine& engine, int width, int height)
    : engine_(engine),
      width_(width),
      height_(height),
      viewport_{0, 0, width, height},
      nav_(engine, [this](Vec2 p) { return hitTest(p); }) {}

// The viewport is in drawable pixels, while mouse events come in window points. A ratio of zero or
// less becomes 1, because windowFromPoint divides by it.
void DesktopInput::setViewport(SDL_Rect viewport, float drawablePerWindowPoint) {
  viewport_ = viewport;
  pixelRatio_ = drawablePerWindowPoint > 0 ? drawablePerWindowPoint : 1;
}

// Scales points to pixels, removes the viewport's offset, then scales to game units with y growing
// upwards. With ratio 2, a viewport at x 100 that is 360 wide and a game width of 720, window x
// 140 is pixel 280 and game x 360.
Vec2 DesktopInput::fromWindow(float x, float y) const {
  float px = x * pixelRatio_, py = y * pixelRatio_;
  // At least 1, so an empty viewport causes no division by zero.
  float vw = static_cast<float>(std::max(1, viewport_.w)),
        vh = static_cast<float>(std::max(1, viewport_.h));
  float gx = (px - static_cast<float>(viewport_.x)) * static_cast<float>(width_) / vw;
  float gyDown = (py - static_cast<float>(viewport_.y)) * static_cast<float>(height_) / vh;
  // A point on the letterbox bars lands on the nearest edge of the game area.
  gx = std::clamp(gx, 0.0f, static_cast<float>(width_));
  gyDown = std::clamp(gyDown, 0.0f, static_cast<float>(height_));
  return {gx, flipY(gyDown, height_)};
}

// The inverse of fromWindow for points inside the game area; its clamping can't be undone.
Vec2 DesktopInput::windowFromPoint(Vec2 p) const {
  float vw = static_cast<float>(std::max(1, viewport_.w)),
        vh = static_cast<float>(std::max(1, viewport_.h));
  float px = p.x * vw / static_cast<float>(width_) + static_cast<float>(viewport_.x);
  float py =
      flipY(p.y, height_) * vh / static_cast<float>(height_) + static_cast<float>(viewport_.y);
  return {px / pixelRatio_, py / pixelRatio_};
}

Vec2 DesktopInput::fromNormalized(float x, float y) const {
  // Touch positions are fractions of the window; the viewport fills it but for letterboxing.
  float drawW = static_cast<float>(viewport_.w + 2 * viewport_.x);
  // Adding the offset twice restores the whole window's size, which relies on the viewport being
  // centred. The pixel ratio is divided out below because fromWindow multiplies by it again.
  float drawH = static_cast<float>(viewport_.h + 2 * viewport_.y);
  return fromWindow(x * drawW / pixelRatio_, y * drawH / pixelRatio_);
}

// Each match replaces the one before, so the last object visited wins. Parts of an object cut off
// by its clip rectangle can't be hit.
GameObject* DesktopInput::hitTest(Vec2 p) const {
  GameObject* top = nullptr;
  walkShown(engine_.scene().roots(), false,
            [&](GameObject& o, const std::optional<ClipRect>& clip) {
              if (clip && !clip->contains(p)) return;
              if (!takesPointer(o)) return;
              if (boxOf(o).contains(p)) top = &o;
            });
  return top;
}

// Moves typing to another field, or ends it on null. The old field's flag is cleared before the
// new one is set, so two fields are not left marked as focused by this switch.
void DesktopInput::focus(GameObject* fieldObj) {
  GameObject* old = focused_.get();
  if (old == fieldObj) return;
  if (old)
    if (auto* f = old->getComponent<InputField>()) f->focused = false;
  focused_ = fieldObj;
  if (fieldObj) {
    if (auto* f = fieldObj->getComponent<InputField>()) f->focused = true;
    SDL_StartTextInput();
  }
}

// Records what lies under the press for drag and release to use. A press outside a field also ends
// typing, since the search for a field then gives null.
void DesktopInput::press(Vec2 p) {
  nav_.hide();
  GameObject* hit = hitTest(p);
  pressed_ = ancestorWith<Button>(hit);
  scrolling_ = ancestorWith<ScrollView>(hit);
  focus(ancestorWith<InputField>(hit));
  pressAt_ = p;
  dragged_ = false;
}

void DesktopInput::drag(Vec2 from, Vec2 to) {
  GameObject* sv = scrolling_.get();
  if (!sv) return;
  // Set before the overflow check, so wandering over a list too short to scroll still cancels the
  // click.
  if (std::hypot(to.x - pressAt_.x, to.y - pressAt_.y) > kDragSlop) dragged_ = true;
  float overflow = scrollOverflow(*sv);
  if (overflow <= 0) return;
  auto* view = sv->getComponent<ScrollView>();
  // Position 1 is the top of the list and y grows upwards, so dragging up lowers it: with an
  // overflow of 400, moving up by 100 takes 1.0 to 0.75.
  view->verticalNormalizedPosition =
      std::clamp(view->verticalNormalizedPosition - (to.y - from.y) / overflow, 0.0f, 1.0f);
}

// A click needs the press and the release on the same button with no drag between them.
void DesktopInput::release(Vec2 p) {
  GameObject* button = ancestorWith<Button>(hitTest(p));
  if (button && button == pressed_.get() && !dragged_) {
    ObjRef ref(button);
    // The click is posted rather than run here, so the button may be gone, hidden or disabled by
    // then; the reference is checked again for that reason.
    engine_.post([ref] {
      GameObject* o = ref.get();
      if (!o || !o->activeInHierarchy()) return;
      if (auto* b = enabledOn<Button>(*o)) b->click();
    });
  }
  pressed_ = ObjRef();
  scrolling_ = ObjRef();
}

void DesktopInput::typeText(const char* utf8) {
  if (GameObject* o = focused_.get())
    if (auto* f = o->getComponent<InputField>()) f->type(utf8);
}

// Must run before the frame's events are handled, or the keys they add would be lost.
void DesktopInput::beginFrame() {
  keys_.clear();
  // A field that was hidden (its dialog closed) takes no more typing.
  if (GameObject* o = focused_.get(); o && !o->activeInHierarchy()) focus(nullptr);
  // Code can ask for a field to be focused; the request is honoured only if that field is showing.
  if (ObjRef asked = InputField::takeFocusRequest();
      asked.get() && asked.get()->activeInHierarchy())
    focus(asked.get());
}

void DesktopInput::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_MOUSEBUTTONDOWN:
      // SDL also reports touches as mouse events. These are skipped here and below because the
      // finger events already cover them.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      mouse_.pos = fromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
      mouse_.down = mouse_.began = true;
      mouse_.moved = false;
      press(mouse_.pos);
      // Read after press, which is what sets pressed_.
      mouse_.onControl = pressed_.get() != nullptr;
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID || !mouse_.down) break;
      {
        Vec2 to = fromWindow(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        drag(mouse_.pos, to);
        mouse_.pos = to;
        mouse_.moved = true;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouse_.down)
        break;
      mouse_.pos = fromWindow(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
      mouse_.down = false;
      mouse_.endPending = true;
      release(mouse_.pos);
      break;
    case SDL_MOUSEWHEEL: {
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      GameObject* sv = ancestorWith<ScrollView>(
          hitTest(fromWindow(static_cast<float>(mx), static_cast<float>(my))));
      if (!sv) break;
      float overflow = scrollOverflow(*sv);
      if (overflow <= 0) break;
      auto* view = sv->getComponent<ScrollView>();
      // With an overflow of 400, one notch up moves the position by 80 / 400 = 0.2 towards the
      // top.
      view->verticalNormalizedPosition = std::clamp(
          view->verticalNormalizedPosition + e.wheel.preciseY * kWheelStep / overflow, 0.0f, 1.0f);
      break;
    }
    case SDL_FINGERDOWN: {
      Pointer& f = fingers_[e.tfinger.fingerId];
      // SDL's finger ids are replaced by small numbers counted up here, which the published
      // touches carry.
      if (!fingerIds_.count(e.tfinger.fingerId)) fingerIds_[e.tfinger.fingerId] = nextFingerId_++;
      f.pos = fromNormalized(e.tfinger.x, e.tfinger.y);
      f.down = f.began = true;
      f.moved = false;
      // A finger that joins others already down presses no control, though it is still published
      // as a touch.
      if (fingers_.size() == 1) press(f.pos);
      f.onControl = fingers_.size() == 1 && pressed_.get() != nullptr;
      break;
    }
    case SDL_FINGERMOTION: {
      auto it = fingers_.find(e.tfinger.fingerId);
      if (it == fingers_.end() || !it->second.down) break;
      Vec2 to = fromNormalized(e.tfinger.x, e.tfinger.y);
      if (it == fingers_.begin()) drag(it->second.pos, to);
      it->second.pos = to;
      it->second.moved = true;
      break;
    }
    case SDL_FINGERUP: {
      auto it = fingers_.find(e.tfinger.fingerId);
      if (it == fingers_.end()) break;
      it->second.pos = fromNormalized(e.tfinger.x, e.tfinger.y);
      it->second.down = false;
      it->second.endPending = true;
      if (it == fingers_.begin()) release(it->second.pos);
      break;
    }
    case SDL_TEXTINPUT:
      typeText(e.text.text);
      break;
    case SDL_KEYDOWN:
      key(e.key);
      break;
    case SDL_KEYUP:
      keyUp(e.key);
      break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      pads_.handle(e);
      // A direction held while a controller is unplugged would otherwise go on steering.
      if (e.type == SDL_CONTROLLERDEVICEREMOVED) padSide_ = stickSide_ = 0;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      padButton(e.cbutton, e.type == SDL_CONTROLLERBUTTONDOWN);
      break;
    case SDL_CONTROLLERAXISMOTION:
      padAxis(e.caxis);
      break;
    default:
      break;
  }
}

// The controller and keyboard counterpart of a click, posted and checked again just as in release.
void DesktopInput::pressFocused() {
  GameObject* o = nav_.focused();
  if (!o) return;
  if (o->getComponent<InputField>()) {
    focus(o);  // a field pressed starts typing into it
    return;
  }
  ObjRef ref(o);
  engine_.post([ref] {
    GameObject* b = ref.get();
    if (!b || !b->activeInHierarchy()) return;
    if (auto* button = enabledOn<Button>(*b)) button->click();
  });
}

// Typing ends first, so the following keys go to the menus and not to the field that was left.
void DesktopInput::navigate(FocusNavigator::Move m) {
  focus(nullptr);
  nav_.move(m);
}

void DesktopInput::key(const SDL_KeyboardEvent& ev) {
  const SDL_Keycode k = ev.keysym.sym;
  const std::string name = SDL_GetKeyName(k);
  // While a binding is being chosen, the key goes to the bindings alone and has no other effect.
  // Repeats are ignored so that a held key is offered once.
  if (KeyBindings::capturing()) {
    if (!ev.repeat) KeyBindings::offer(k == SDLK_AC_BACK ? KeyBindings::kAlwaysBack : name);
    return;
  }
  GameObject* field = focused_.get();
  if (k == SDLK_BACKSPACE && field) {  // held Backspace repeats
    // Repeats erase more text but do not report the key again.
    if (!ev.repeat) keys_.push_back(Key::Backspace);
    if (auto* f = field->getComponent<InputField>()) f->backspace();
    return;
  }
  const bool steering = engine_.input().steering;
  // Arrows held in the menus move on, as a held key does in a text editor.
  const bool menuMove =
      !steering && !field &&
      (k == SDLK_UP || k == SDLK_DOWN || k == SDLK_LEFT || k == SDLK_RIGHT || k == SDLK_TAB);
  // Past this point a repeat can only be a menu move, so holding Return, for example, does not
  // press a button over and over.
  if (ev.repeat && !menuMove) return;
  const std::optional<KeyAction> action = KeyBindings::actionFor(name);
  if (k == SDLK_ESCAPE || k == SDLK_AC_BACK || action == KeyAction::Back) {
    keys_.push_back(Key::Escape);
    return;
  }
  if (k == SDLK_BACKSPACE) keys_.push_back(Key::Backspace);
  // In a field Return just ends the typing; it does not also press the focused control.
  if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
    keys_.push_back(Key::Return);
    if (field)
      focus(nullptr);
    else if (!steering)
      pressFocused();
    return;
  }
  if (k == SDLK_v && (ev.keysym.mod & KMOD_CTRL) && field) {
    if (char* clip = SDL_GetClipboardText()) {
      typeText(clip);
      // SDL hands over ownership of the clipboard text, so it has to be freed with SDL_free.
      SDL_free(clip);
    }
    return;
  }
  // Handled before the field check below, so Tab also leaves a field being typed into.
  if (k == SDLK_TAB && !steering) {
    navigate((ev.keysym.mod & KMOD_SHIFT) ? FocusNavigator::Move::Previous
                                          : FocusNavigator::Move::Next);
    return;
  }
  if (k == SDLK_LEFT) keys_.push_back(Key::Left);
  if (k == SDLK_RIGHT) keys_.push_back(Key::Right);
  if (field) return;  // the field keeps the rest (typed text arrives as SDL_TEXTINPUT)
  if (!steering) {
    if (auto m = arrow<SDL_Keycode>(k, SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT))
      return navigate(*m);
    if (k == SDLK_SPACE) return pressFocused();
  }
  if (action == KeyAction::Pause) keys_.push_back(Key::Pause);
  // Held sides are kept in press order, one entry per key, so two keys for the same side need two
  // releases.
  if (const int side = sideOf(action); side != 0) sidesHeld_.push_back(side);
}

// Drops the latest entry for the released key's side. With left then right held the list is -1, 1;
// releasing right leaves -1, and steering returns to left.
void DesktopInput::keyUp(const SDL_KeyboardEvent& ev) {
  const int side = sideOf(KeyBindings::actionFor(SDL_GetKeyName(ev.keysym.sym)));
  if (side == 0) return;
  auto it = std::find(sidesHeld_.rbegin(), sidesHeld_.rend(), side);
  // A reverse iterator's base lies one element further on, so it is advanced once to erase the
  // element that was found.
  if (it != sidesHeld_.rend()) sidesHeld_.erase(std::next(it).base());
}

void DesktopInput::padButton(const SDL_ControllerButtonEvent& b, bool down) {
  const bool steering = engine_.input().steering;
  const int side = b.button == SDL_CONTROLLER_BUTTON_DPAD_LEFT    ? -1
                   : b.button == SDL_CONTROLLER_BUTTON_DPAD_RIGHT ? 1
                                                                  : 0;
  // Releases are handled whether steering or not, so no side stays stuck when steering ends.
  // Letting go of left after pressing right leaves right in force.
  if (!down) {
    if (side != 0 && padSide_ == side) padSide_ = 0;
    return;
  }
  switch (b.button) {
    case SDL_CONTROLLER_BUTTON_B:
      keys_.push_back(Key::Escape);
      return;
    case SDL_CONTROLLER_BUTTON_START:
      keys_.push_back(Key::Pause);
      return;
    case SDL_CONTROLLER_BUTTON_A:
      if (!steering) pressFocused();
      return;
    default:
      break;
  }
  if (steering) {
    if (side != 0) padSide_ = side;
    return;
  }
  if (auto m =
          arrow<Uint8>(b.button, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                       SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT))
    navigate(*m);
}

void DesktopInput::padAxis(const SDL_ControllerAxisEvent& a) {
  if (a.axis != SDL_CONTROLLER_AXIS_LEFTX && a.axis != SDL_CONTROLLER_AXIS_LEFTY) return;
  const int v = a.value;
  // Between the two marks the state stays as it was: 17000 gives 1, falling back to 12000 keeps 1,
  // and 7000 gives 0.
  auto latch = [&](int& state) {
    if (v >= kStickOn)
      state = 1;
    else if (v <= -kStickOn)
      state = -1;
    else if (v > -kStickOff && v < kStickOff)
      state = 0;
  };
  // Tracked in the menus too, so a stick already pushed over when steering starts counts at once.
  if (a.axis == SDL_CONTROLLER_AXIS_LEFTX) latch(stickSide_);
  if (engine_.input().steering) {
    stickNavX_ = stickNavY_ = 0;
    return;
  }
  // In the menus the stick moves the focus once each time it is pushed over.
  int& nav = a.axis == SDL_CONTROLLER_AXIS_LEFTX ? stickNavX_ : stickNavY_;
  const int before = nav;
  latch(nav);
  // Only a change to a new direction moves the focus; further events from a stick held over do
  // nothing.
  if (nav == before || nav == 0) return;
  if (a.axis == SDL_CONTROLLER_AXIS_LEFTX)
    navigate(nav < 0 ? FocusNavigator::Move::Left : FocusNavigator::Move::Right);
  else  // the stick's y grows downwards
    navigate(nav < 0 ? FocusNavigator::Move::Up : FocusNavigator::Move::Down);
}

// The key pressed last wins, then the d-pad, then the stick. Controllers count only while
// steering, but held keys count at any time.
int DesktopInput::steeringSide() const {
  if (!sidesHeld_.empty()) return sidesHeld_.back();
  if (!engine_.input().steering) return 0;
  return padSide_ != 0 ? padSide_ : stickSide_;
}

// Publishes at most one phase per pointer and frame. A press and release arriving within one frame
// come out as Began now and Ended in the next, so a quick tap is not lost.
void DesktopInput::pushPointer(int id, Pointer& p, std::vector<Touch>& out) {
  if (p.began) {
    out.push_back({id, p.pos, TouchPhase::Began, p.onControl});
    p.began = p.moved = false;
    return;
  }
  if (p.down) {
    out.push_back({id, p.pos, p.moved ? TouchPhase::Moved : TouchPhase::Stationary, p.onControl});
    p.moved = false;
    return;
  }
  if (p.endPending) {
    out.push_back({id, p.pos, TouchPhase::Ended, p.onControl});
    p.endPending = false;
  }
}

void DesktopInput::endFrame() {
  InputState& in = engine_.input();
  in.touches.clear();
  pushPointer(0, mouse_, in.touches);
  for (auto it = fingers_.begin(); it != fingers_.end();) {
    pushPointer(fingerIds_[it->first], it->second, in.touches);
    // A finger is forgotten only once its Ended has been published, and its number goes with it.
    if (!it->second.down && !it->second.began && !it->second.endPending) {
      fingerIds_.erase(it->first);
      it = fingers_.erase(it);
    } else {
      ++it;
    }
  }
  int side = steeringSide();
  // On a width of 720 the touch sits at x 180 for left or 540 for right. With no side held, the
  // last side picks the place, so Ended comes where the touch was.
  Vec2 at{
      static_cast<float>(width_) * (side < 0 || (side == 0 && lastKeySide_ < 0) ? 0.25f : 0.75f),
      static_cast<float>(height_) * 0.5f};
  if (side != 0) {
    // Changing sides without letting go is a move of the same touch: left then right gives Began
    // at 180 and Moved at 540.
    TouchPhase phase = lastKeySide_ == 0      ? TouchPhase::Began
                       : side != lastKeySide_ ? TouchPhase::Moved
                                              : TouchPhase::Stationary;
    in.touches.push_back({1, at, phase});
  } else if (lastKeySide_ != 0) {
    in.touches.push_back({1, at, TouchPhase::Ended});
  }
  // Updated last, because the position and phase above compare against the previous frame's side.
  lastKeySide_ = side;
  in.keysDown = keys_;
}

}  // namespace pobo
