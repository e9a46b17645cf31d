/*
 * Owns the object tree and drives it: builds and copies objects, wakes components, runs the frame
 * hooks, resumes routines, fires delayed calls and frees destroyed objects. Nothing wakes until
 * wake() sets awake_; from then on, whatever becomes active gets awake and onEnable at once, while
 * start waits for a runStarts or runUpdate pass. Hooks may change the tree, so the per-frame
 * passes work on lists collected beforehand and destroy() only queues. flushDestroys later runs
 * the closing hooks and drops the owning pointers.
 */
#include "platform/scene/Scene.h"

#include <algorithm>

#include "platform/log/Log.h"
#include "platform/time/Time.h"

namespace pobo {

Scene::Scene(Engine* engine) : engine_(engine) {}

Scene::~Scene() {
  // Routines may hold handles into objects: drop them first.
  routines_.clear();
  delayed_.clear();
  roots_.clear();
  templates_.clear();
}

// The object starts without components, so there is nothing to wake here; each component is woken
// as it is attached.
GameObject& Scene::create(const std::string& name, GameObject* parent) {
  auto obj = std::make_shared<GameObject>(this, name);
  obj->parent_ = parent;
  (parent ? parent->children_ : roots_).push_back(obj);
  return *obj;
}

GameObject& Scene::createTemplate(const std::string& name, GameObject* parent) {
  // A template has no scene: adding components to it wakes nothing.
  auto obj = std::make_shared<GameObject>(nullptr, name);
  obj->parent_ = parent;
  (parent ? parent->children_ : templates_).push_back(obj);
  return *obj;
}

GameObject* Scene::findTemplate(const std::string& name) const {
  for (auto& t : templates_)
    if (t->name == name) return t.get();
  return nullptr;
}

// Copies the subtree into this scene, even from a template that has none. It sets the parent
// pointer but leaves it to the caller to put the top object into a list.
std::shared_ptr<GameObject> Scene::cloneTree(const GameObject& src, GameObject* parent) {
  auto obj = std::make_shared<GameObject>(this, src.name);
  obj->tag = src.tag;
  obj->layer = src.layer;
  obj->active_ = src.active_;
  obj->parent_ = parent;
  obj->transform_.localPosition_ = src.transform_.localPosition_;
  obj->transform_.localScale_ = src.transform_.localScale_;
  obj->transform_.rotationZ_ = src.transform_.rotationZ_;
  obj->transform_.size_ = src.transform_.size_;
  for (auto& c : src.components_) {
    auto copy = c->clone();
    // Components are stored directly and not through attach(), so no hook runs while the tree is
    // still half built.
    copy->owner_ = obj.get();
    obj->components_.push_back(std::move(copy));
  }
  for (auto& ch : src.children_) obj->children_.push_back(cloneTree(*ch, obj.get()));
  return obj;
}

GameObject* Scene::instantiate(const GameObject& original, Vec3 position, GameObject* parent) {
  auto obj = cloneTree(original, parent);
  (parent ? parent->children_ : roots_).push_back(obj);
  // Only the top object loses its local rotation; its scale and the children's transforms stay as
  // copied. The position is set after the object has its parent, because the conversion to local
  // values depends on it.
  obj->transform_.rotationZ_ = 0;
  obj->transform_.setPosition(position);
  // Before wake() the copy stays asleep and is picked up by wake() with the rest of the tree.
  if (awake_ && obj->activeInHierarchy()) activated(*obj);
  return obj.get();
}

void Scene::destroy(GameObject* obj) {
  if (!obj || obj->destroyPending_) return;
  // The flag keeps an object from being queued twice. The queue holds weak pointers, so an entry
  // does not keep alive an object that has already gone with its parent.
  obj->destroyPending_ = true;
  pendingDestroy_.push_back(obj->weak_from_this());
}

void Scene::detach(GameObject& obj) {
  auto& list = obj.parent_ ? obj.parent_->children_ : roots_;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::shared_ptr<GameObject>& p) { return p.get() == &obj; }),
             list.end());
}

void Scene::flushDestroys() {
  // Destroy callbacks may destroy more objects; keep going until none is pending.
  while (!pendingDestroy_.empty()) {
    // The queue is moved out so that callbacks can add to it without disturbing this loop. Their
    // additions form the next batch.
    auto batch = std::move(pendingDestroy_);
    pendingDestroy_.clear();
    for (auto& weak : batch) {
      auto obj = weak.lock();
      // Gone already, for instance freed together with an ancestor earlier in the batch.
      if (!obj) continue;
      bool wasActive = obj->activeInHierarchy();
      // The tree is listed, parents first, before any hook runs, so hooks that add children do not
      // upset the iteration.
      std::vector<GameObject*> tree;
      std::function<void(GameObject&)> collect = [&](GameObject& o) {
        tree.push_back(&o);
        for (auto& ch : o.children_) collect(*ch);
      };
      collect(*obj);
      for (auto* o : tree)
        for (auto& c : o->components_) {
          // onDisable comes before onDestroy, and a component that was never awakened gets
          // neither.
          if (wasActive && c->awakened_ && c->enabled_) c->onDisable();
          if (c->awakened_) c->onDestroy();
        }
      // Removes the owning pointer; the local shared pointer still holds the object until this
      // iteration ends.
      detach(*obj);
    }
  }
  // Forget routines and calls whose owner is gone.
  std::erase_if(routines_, [](const std::unique_ptr<RoutineEntry>& e) {
    return e->stopped || e->owner.expired();
  });
  std::erase_if(delayed_, [](const DelayedCall& d) { return d.owner.expired(); });
}

// A visitor returning false ends the whole walk, not just its branch. Indexes are used so that a
// visitor may append objects without invalidating the loop.
void Scene::visit(const std::function<bool(GameObject&)>& visitor) const {
  std::function<bool(GameObject&)> walk = [&](GameObject& o) {
    if (!visitor(o)) return false;
    for (size_t i = 0; i < o.children_.size(); ++i)
      if (!walk(*o.children_[i])) return false;
    return true;
  };
  for (size_t i = 0; i < roots_.size(); ++i)
    if (!walk(*roots_[i])) return;
}

size_t Scene::objectCount() const {
  size_t n = 0;
  visit([&](GameObject&) {
    ++n;
    return true;
  });
  return n;
}

// The first match that is active in the hierarchy wins and ends the walk; an inactive one is
// returned only when there is no active match.
GameObject* Scene::findWithTag(const std::string& tag) const {
  GameObject* active = nullptr;
  GameObject* any = nullptr;
  visit([&](GameObject& o) {
    if (o.tag == tag) {
      if (!any) any = &o;
      if (o.activeInHierarchy()) {
        active = &o;
        return false;
      }
    }
    return true;
  });
  return active ? active : any;
}

std::vector<GameObject*> Scene::findAllWithTag(const std::string& tag) const {
  std::vector<GameObject*> out;
  visit([&](GameObject& o) {
    if (o.tag == tag) out.push_back(&o);
    return true;
  });
  return out;
}

GameObject* Scene::find(const std::string& nameOrPath) const {
  auto slash = nameOrPath.find('/');
  if (slash != std::string::npos) {
    std::string head = nameOrPath.substr(0, slash);
    // Only the first root with the head's name is searched; later roots of the same name are not
    // tried.
    for (auto& r : roots_)
      if (r->name == head) return r->find(nameOrPath.substr(slash + 1));
    return nullptr;
  }
  GameObject* found = nullptr;
  visit([&](GameObject& o) {
    if (o.name == nameOrPath) found = &o;
    return !found;
  });
  return found;
}

// ---- activation ----

void Scene::wakeComponent(Component& c) {
  // The flag is set before the hook, so awake() runs once even if it causes this component to be
  // woken again.
  if (!c.awakened_) {
    c.awakened_ = true;
    c.awake();
  }
  // Tested after awake(), which may itself have disabled the component or deactivated its object.
  if (c.enabled_ && c.owner_->activeInHierarchy()) c.onEnable();
}

void Scene::wake() {
  if (awake_) return;
  // Set before any hook runs, so components that an awake() adds to active objects wake at once
  // through componentAdded. They are not in the list collected below.
  awake_ = true;
  std::vector<Component*> comps;
  visit([&](GameObject& o) {
    if (!o.active_) return true;
    for (auto& c : o.components_) comps.push_back(c.get());
    // children of an inactive object are skipped by returning early above only for itself;
    // activeInHierarchy is rechecked below.
    return true;
  });
  for (auto* c : comps)
    if (c->owner_->activeInHierarchy()) wakeComponent(*c);
}

void Scene::componentAdded(Component& c) {
  if (awake_ && c.owner_->activeInHierarchy()) wakeComponent(c);
}

void Scene::activated(GameObject& obj) {
  if (!awake_) return;
  std::vector<Component*> comps;
  std::function<void(GameObject&)> walk = [&](GameObject& o) {
    // An inactive descendant hides its whole branch, which wakes later when that descendant is
    // itself activated.
    if (!o.active_) return;
    for (auto& c : o.components_) comps.push_back(c.get());
    for (auto& ch : o.children_) walk(*ch);
  };
  walk(obj);
  for (auto* c : comps) wakeComponent(*c);
}

void Scene::deactivated(GameObject& obj) {
  if (!awake_) return;
  std::function<void(GameObject&)> walk = [&](GameObject& o) {
    // The top object is exempt because setActive has already cleared its flag by the time this
    // runs.
    if (!o.active_ && &o != &obj) return;  // already inactive below: nothing was enabled
    for (auto& c : o.components_)
      if (c->awakened_ && c->enabled_) c->onDisable();
    for (auto& ch : o.children_) walk(*ch);
  };
  walk(obj);
}

// ---- per-frame phases ----

std::vector<Component*> Scene::activeComponents() const {
  // A snapshot in tree order, parents before children. Callers test isActiveAndEnabled() again
  // before each hook, since an earlier hook in the same pass may have switched a component off.
  std::vector<Component*> out;
  std::function<void(GameObject&)> walk = [&](GameObject& o) {
    if (!o.active_) return;
    for (auto& c : o.components_)
      if (c->enabled_) out.push_back(c.get());
    for (size_t i = 0; i < o.children_.size(); ++i) walk(*o.children_[i]);
  };
  for (size_t i = 0; i < roots_.size(); ++i) walk(*roots_[i]);
  return out;
}

void Scene::runStarts() {
  for (auto* c : activeComponents())
    if (!c->started_ && c->isActiveAndEnabled()) {
      // Set before the call, so start() is not repeated if it throws or leads to another pass.
      c->started_ = true;
      c->start();
    }
}

void Scene::runFixedUpdate() {
  for (auto* c : activeComponents())
    if (c->started_ && c->isActiveAndEnabled()) c->fixedUpdate();
}

void Scene::runUpdate() {
  // Both loops use one snapshot, so the starts in it come before the first update. A component
  // created during the pass is not in the list and waits for a later one.
  auto comps = activeComponents();
  for (auto* c : comps)
    if (!c->started_ && c->isActiveAndEnabled()) {
      c->started_ = true;
      c->start();
    }
  for (auto* c : comps)
    if (c->started_ && c->isActiveAndEnabled()) c->update();
}

void Scene::sendApplicationFocus(bool focused) {
  for (auto* c : activeComponents()) c->onApplicationFocus(focused);
}

// ---- routines ----

bool Scene::step(RoutineEntry& e) {
  // An exception ends only the routine that threw it: it is logged and reported as false, which
  // makes the callers drop that routine.
  try {
    return e.routine.resume();
  } catch (const std::exception& ex) {
    Log::error(std::string("Routine stopped by an error: ") + ex.what());
  } catch (...) {
    Log::error("Routine stopped by an unknown error");
  }
  return false;
}

void Scene::startRoutine(Component& owner, Routine routine) {
  if (!routine.valid()) return;
  auto entry = std::make_unique<RoutineEntry>();
  // The routine's life is tied to the owning object through a weak pointer, while the component
  // address serves to match entries in stopRoutines.
  entry->owner = owner.owner_->weak_from_this();
  entry->component = &owner;
  entry->routine = std::move(routine);
  // A routine that finishes or fails in its first step is never stored.
  if (step(*entry)) routines_.push_back(std::move(entry));
}

void Scene::stopRoutines(Component& owner) {
  // Entries are marked and not erased, because this may be called from a routine running inside
  // one of the resume loops. Erasing there would shift the indexes and could destroy the running
  // routine.
  for (auto& e : routines_)
    if (e && e->component == &owner) e->stopped = true;
}

void Scene::resumeRoutines() {
  const uint64_t frame = Time::frameCount();
  const double now = Time::timeAsDouble();
  const size_t n = routines_.size();  // routines started during this phase wait their turn
  for (size_t i = 0; i < n; ++i) {
    // The entry lives on the heap, so this pointer stays valid even if a step starts routines and
    // the vector reallocates.
    RoutineEntry* e = routines_[i].get();
    if (e->stopped || e->owner.expired() || e->routine.done()) continue;
    auto& p = e->routine.promise();
    bool due = false;
    switch (p.wait) {
      case Routine::Wait::NextFrame:
        // With waitFrame 10 the routine is due from frame 11 on.
        due = frame > p.waitFrame;
        break;
      case Routine::Wait::Seconds:
        // Both conditions must hold, so even a wait of zero seconds lasts until a later frame.
        // With waitFrame 10 and wakeAt 2.5, frame 11 at 2.4 is too early and frame 12 at 2.6
        // resumes it.
        due = frame > p.waitFrame && now >= p.wakeAt;
        break;
      case Routine::Wait::Until:
        // There is no frame test here: the condition is polled on each pass, and an empty one is
        // never due.
        due = p.until && p.until();
        break;
      // End-of-frame waits are left to resumeEndOfFrame.
      case Routine::Wait::EndOfFrame:
      case Routine::Wait::None:
        break;
    }
    if (due && !step(*e)) e->stopped = true;
  }
  std::erase_if(routines_, [](const std::unique_ptr<RoutineEntry>& e) {
    return e->stopped || e->routine.done() || e->owner.expired();
  });
}

void Scene::resumeEndOfFrame() {
  // The count is fixed up front, so each stored routine gets at most one step per pass, even if it
  // waits for the end of the frame again.
  const size_t n = routines_.size();
  for (size_t i = 0; i < n; ++i) {
    RoutineEntry* e = routines_[i].get();
    if (e->stopped || e->owner.expired() || e->routine.done()) continue;
    if (e->routine.promise().wait == Routine::Wait::EndOfFrame && !step(*e)) e->stopped = true;
  }
  std::erase_if(routines_, [](const std::unique_ptr<RoutineEntry>& e) {
    return e->stopped || e->routine.done() || e->owner.expired();
  });
}

// ---- delayed calls ----

void Scene::invoke(Component& owner, std::function<void()> fn, float seconds) {
  // The sequence number records the order of requests and settles ties between equal due times.
  delayed_.push_back({Time::timeAsDouble() + seconds, delayedSeq_++, owner.owner_->weak_from_this(),
                      &owner, std::move(fn)});
}

void Scene::runDelayedCalls() {
  const double now = Time::timeAsDouble();
  // Due calls are moved out before any of them runs, so a callback may call invoke() freely. What
  // it adds waits for the next pass, even with zero seconds.
  std::vector<DelayedCall> due;
  for (auto it = delayed_.begin(); it != delayed_.end();) {
    if (it->due <= now) {
      due.push_back(std::move(*it));
      it = delayed_.erase(it);
    } else {
      ++it;
    }
  }
  // Earliest first, then order of request: (2.0, seq 5), (1.5, seq 7) and (2.0, seq 3) run as 7,
  // 3, 5.
  std::sort(due.begin(), due.end(), [](const DelayedCall& a, const DelayedCall& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  // Only the owner's existence is tested, so disabling the component does not cancel its calls.
  for (auto& d : due)
    if (!d.owner.expired()) d.fn();
}

}  // namespace pobo
