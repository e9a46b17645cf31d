/*
 * Checks how components, transforms and collision callbacks map onto Box2D bodies and fixtures.
 * Tests place objects in pixels, run fixed steps of 0.02 s, then compare positions or look
 * directly at the Box2D objects behind the components. The PhysicsTest helpers build walls, balls
 * and platforms in a world of their own; the plain tests create the world themselves, because they
 * need one per case or must outlive it.
 */
#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "headless/HeadlessWorld.h"
#include "platform/physics/Physics2D.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/scene/Scene.h"

namespace pobo {
namespace {

constexpr double kStep = 0.02;  // one frame, one fixed step

// Keeps a copy of each collision reported to its object, so a test can count and inspect them
// after the steps. Solid and trigger contacts both arrive through this one handler.
struct Recorder : Behaviour<Recorder> {
  std::vector<Collision2D> hits;
  void onCollisionEnter2D(const Collision2D& c) override { hits.push_back(c); }
};

// Changes the scale in start, when the collider may already have a shape built for the old scale.
struct GrowInStart : Behaviour<GrowInStart> {
  float factor = 2;
  void start() override { transform().setLocalScale({factor, factor, 1}); }
};

// The component hands out its body without the Box2D type. The result is null while there is no
// body, as with a template, so callers must know that one exists before using it.
b2Body* bodyOf(const Rigidbody2D& rb) {
  return static_cast<b2Body*>(rb.body());
}
b2Fixture* fixtureOf(const Collider2D& c) {
  return static_cast<b2Fixture*>(c.fixture());
}

// Width and height of a box fixture in pixels.
Vec2 boxSize(const Collider2D& c) {
  // The cast holds only for box colliders that already have a fixture; a circle's shape is another
  // class.
  auto* shape = static_cast<b2PolygonShape*>(fixtureOf(c)->GetShape());
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (int i = 0; i < shape->m_count; ++i) {
    minX = std::min(minX, shape->m_vertices[i].x);
    maxX = std::max(maxX, shape->m_vertices[i].x);
    minY = std::min(minY, shape->m_vertices[i].y);
    maxY = std::max(maxY, shape->m_vertices[i].y);
  }
  return {(maxX - minX) * PhysicsWorld::pixelsPerMeter,
          (maxY - minY) * PhysicsWorld::pixelsPerMeter};
}

class PhysicsTest : public ::testing::Test {
 protected:
  // The scene is woken while empty, so objects made by the helpers join a scene that is already
  // awake.
  void SetUp() override { world.scene().wake(); }

  Scene& scene() { return world.scene(); }
  PhysicsWorld& physics() { return world.engine().physics(); }
  void run(int steps) { world.step(steps, kStep); }

  GameObject& at(const std::string& name, Vec2 pos) {
    GameObject& o = scene().create(name);
    // The position is set before any component, so a body or collider added by the caller starts
    // at the right place.
    o.transform().setPosition(pos.x, pos.y);
    return o;
  }
  // A collider without a body of its own: a static wall.
  GameObject& wall(Vec2 pos, Vec2 size, const std::string& tag = "Stage") {
    GameObject& o = at("Wall", pos);
    o.tag = tag;
    o.addComponent<BoxCollider2D>().size = size;
    return o;
  }
  GameObject& ball(Vec2 pos, float radius = 20, BodyType type = BodyType::Dynamic) {
    GameObject& o = at("Ball", pos);
    o.addComponent<Rigidbody2D>().setBodyType(type);
    o.addComponent<CircleCollider2D>().radius = radius;
    return o;
  }
  GameObject& platform(Vec2 pos, Vec2 size) {
    GameObject& o = at("Platform", pos);
    o.addComponent<Rigidbody2D>().setBodyType(BodyType::Kinematic);
    o.addComponent<BoxCollider2D>().size = size;
    return o;
  }
  static float y(GameObject& o) { return o.transform().position().y; }

  // gtest builds a new PhysicsTest for each test, so objects do not carry over.
  HeadlessWorld world;
};

TEST_F(PhysicsTest, FullyBouncyBallReboundsToItsDropHeight) {
  GameObject& ground = platform({360, 100}, {400, 40});  // top at 120
  GameObject& b = ball({360, 520});                      // 380 px of fall to the top
  b.getComponent<CircleCollider2D>()->bounciness = 1;
  bool rising = false;
  float peak = 0;
  for (int i = 0; i < 110; ++i) {
    run(1);
    float vy = b.getComponent<Rigidbody2D>()->velocity().y;
    if (vy > 0) rising = true;
    // Heights count only once the ball has moved up; otherwise the start near 520 would pass as
    // the peak.
    if (rising) peak = std::max(peak, y(b));
  }
  ASSERT_TRUE(rising);
  EXPECT_NEAR(peak, 520.0f, 0.03f * 380);
  EXPECT_FLOAT_EQ(y(ground), 100);  // kinematic: neither gravity nor the hit moves it
}

TEST_F(PhysicsTest, KinematicPlatformMovesByVelocityTimesTime) {
  for (Vec2 v : {Vec2{0, 50}, Vec2{120, -30}}) {
    GameObject& p = platform({300, 600}, {200, 20});
    p.getComponent<Rigidbody2D>()->setVelocity(v);
    run(50);  // one second
    // 50 steps of 0.02 s are one second, so {120, -30} must lead from (300, 600) to (420, 570).
    EXPECT_NEAR(p.transform().position().x, 300 + v.x, 0.05f);
    EXPECT_NEAR(y(p), 600 + v.y, 0.05f);
    scene().destroy(&p);
  }
}

TEST(Physics, LayersFilterAsConfigured) {
  struct Case {
    int layer;
    bool collide;
  };
  // Against layer 0, layer 8 is switched off and 9 is switched on; 3 is left unset and shows that
  // layers collide by default.
  for (Case c : {Case{8, false}, Case{9, true}, Case{3, true}}) {
    HeadlessWorld w;
    w.engine().physics().setLayerCollision(8, 0, false);
    w.engine().physics().setLayerCollision(9, 0, true);
    // The wall's collider gives no size and takes the object's 600 by 40, so its top is at 320 and
    // a ball of radius 20 rests at 340.
    w.loadSceneText(R"({"objects": [
      {"name": "Wall", "tag": "Stage", "pos": [360, 300], "size": [600, 40], "BoxCollider2D": {}},
      {"name": "Ball", "layer": )" +
                    std::to_string(c.layer) + R"(, "pos": [360, 500],
       "Rigidbody2D": {"type": "dynamic", "mass": 2, "gravityScale": 1, "fixedRotation": true},
       "CircleCollider2D": {"radius": 20, "friction": 0.2}}]})");
    w.step(75, kStep);
    float by = w.scene().find("Ball")->transform().position().y;
    SCOPED_TRACE("layer " + std::to_string(c.layer));
    // Asked in the opposite order to the setup: the rule holds for the pair, not for a direction.
    EXPECT_EQ(w.engine().physics().layersCollide(0, c.layer), c.collide);
    if (c.collide)
      EXPECT_NEAR(by, 340, 2);  // resting on the wall's top
    else
      EXPECT_LT(by, 200);  // fell through
  }
}

TEST_F(PhysicsTest, LayerRuleChangedLaterDropsTheContact) {
  wall({360, 300}, {600, 40});
  GameObject& b = ball({360, 340});
  b.layer = 8;
  run(25);
  EXPECT_NEAR(y(b), 340, 2);
  // The ball already rests on the wall. Box2D keeps an existing contact until it is filtered
  // again, so the new rule has to reach contacts in progress too.
  physics().setLayerCollision(0, 8, false);
  run(25);
  EXPECT_LT(y(b), 300);
}

TEST_F(PhysicsTest, FirstContactReachesBothSidesOnceWithTheOtherSide) {
  for (bool trigger : {false, true}) {
    SCOPED_TRACE(trigger ? "trigger" : "solid");
    GameObject& w = wall({360, 300}, {600, 40}, "Stage");
    w.getComponent<BoxCollider2D>()->isTrigger = trigger;
    auto& wallLog = w.addComponent<Recorder>();
    GameObject& b = ball({360, 450});
    b.tag = "Player";
    auto& ballLog = b.addComponent<Recorder>();
    run(60);  // lands, then rests (or falls through) for most of that time

    ASSERT_EQ(ballLog.hits.size(), 1u);
    ASSERT_EQ(wallLog.hits.size(), 1u);
    const Collision2D& onBall = ballLog.hits[0];
    EXPECT_EQ(onBall.other.get(), &w);
    EXPECT_EQ(onBall.otherTag, "Stage");
    EXPECT_EQ(onBall.otherColliderId, w.getComponent<BoxCollider2D>()->instanceId());
    // Relative velocity is the other side's minus one's own: a ball falling at -300 sees the still
    // wall at +300, and the wall sees the ball at -300.
    EXPECT_GT(onBall.relativeVelocity.y, 100);  // the wall comes up at the falling ball
    const Collision2D& onWall = wallLog.hits[0];
    EXPECT_EQ(onWall.other.get(), &b);
    EXPECT_EQ(onWall.otherTag, "Player");
    EXPECT_EQ(onWall.otherColliderId, b.getComponent<CircleCollider2D>()->instanceId());
    EXPECT_FLOAT_EQ(onWall.relativeVelocity.y, -onBall.relativeVelocity.y);
    if (trigger)
      EXPECT_LT(y(b), 250);
    else
      EXPECT_NEAR(y(b), 340, 2);
    scene().destroy(&w);
    scene().destroy(&b);
    // Destruction completes during a frame, so this step clears the wall and ball away before the
    // next round builds its own.
    run(1);
  }
}

// Handlers that destroy and deactivate both sides while more contacts of the same step wait.
struct Wrecker : Behaviour<Wrecker> {
  // Points to a counter in the test, which outlives the objects that the handler destroys.
  int* calls = nullptr;
  void onCollisionEnter2D(const Collision2D& c) override {
    ++*calls;
    GameObject* other = c.other.get();
    ASSERT_NE(other, nullptr);
    other->setActive(false);
    scene().destroy(other);
    scene().destroy(&gameObject());
    // destroy is deferred, so the object can still be copied here. The copy is made inactive at
    // once and takes no part in later contacts.
    scene().instantiate(gameObject(), {0, 1000, 0}, nullptr)->setActive(false);
  }
};

TEST_F(PhysicsTest, DestroyingFromAContactHandlerIsSafe) {
  int calls = 0;
  GameObject& w = wall({360, 300}, {600, 40});
  w.addComponent<Wrecker>().calls = &calls;
  std::vector<ObjRef> originals{w.ref()};
  for (float x : {200.0f, 360.0f, 520.0f}) {
    GameObject& b = ball({x, 400});
    b.addComponent<Wrecker>().calls = &calls;
    originals.push_back(b.ref());
  }
  run(40);
  // One contact reaches both sides, hence at least 2. How many others still arrive depends on what
  // the first handlers destroyed.
  EXPECT_GE(calls, 2);
  for (const ObjRef& o : originals) EXPECT_FALSE(o);
  // Only the inactive copies made by the handlers are left; their bodies are switched off.
  for (auto* rb : scene().findComponents<Rigidbody2D>()) {
    EXPECT_FALSE(rb->gameObject().activeInHierarchy());
    ASSERT_NE(rb->body(), nullptr);
    EXPECT_FALSE(bodyOf(*rb)->IsEnabled());
  }
  // No body of a destroyed object may be left in the world, so the two counts must agree.
  EXPECT_EQ(physics().bodyCount(), scene().findComponents<Rigidbody2D>().size());
  run(10);
}

TEST_F(PhysicsTest, PickupRidesARisingPlatform) {
  GameObject& p = platform({360, 200}, {300, 20});  // top at 210
  GameObject& pickup = at("Pickup", {360, 240});
  pickup.addComponent<Rigidbody2D>().setMass(0.2f);
  pickup.addComponent<BoxCollider2D>().size = {40, 40};
  run(25);
  const float gap = y(pickup) - y(p);
  // Half the pickup, 20, plus half the platform, 10, gives 30. The measured gap then serves as the
  // reference, so a small resting offset does not count against the ride.
  EXPECT_NEAR(gap, 30, 2);
  p.getComponent<Rigidbody2D>()->setVelocity({0, 150});
  run(50);
  EXPECT_NEAR(y(p), 350, 0.1f);
  EXPECT_NEAR(y(pickup) - y(p), gap, 1.5f);
}

TEST_F(PhysicsTest, RescaleInStartRebuildsTheShapeAndKeepsTheMass) {
  GameObject& w = wall({360, 300}, {100, 20});
  GameObject& b = ball({360, 800});
  b.transform().setSize({40, 40});
  b.getComponent<CircleCollider2D>()->radius = 0;  // half the width
  b.getComponent<Rigidbody2D>()->setMass(3);
  auto* wallCollider = w.getComponent<BoxCollider2D>();
  auto* ballCollider = b.getComponent<CircleCollider2D>();
  run(1);
  EXPECT_NEAR(boxSize(*wallCollider).x, 100, 0.01f);
  // m_radius is in metres and 100 is the pixel scale: half of the 40 px width is 20.
  EXPECT_NEAR(fixtureOf(*ballCollider)->GetShape()->m_radius * 100, 20, 0.01f);

  w.addComponent<GrowInStart>().factor = 2;
  b.addComponent<GrowInStart>().factor = 1.5f;
  run(1);  // their start runs before this frame's step
  Vec2 s = boxSize(*wallCollider);
  EXPECT_NEAR(s.x, 200, 0.01f);
  EXPECT_NEAR(s.y, 40, 0.01f);
  EXPECT_NEAR(fixtureOf(*ballCollider)->GetShape()->m_radius * 100, 30, 0.01f);
  // With the density kept, 1.5 times the radius would mean 2.25 times the area and 6.75 kg, so the
  // rebuild has to restore the mass.
  EXPECT_FLOAT_EQ(bodyOf(*b.getComponent<Rigidbody2D>())->GetMass(), 3);
}

TEST_F(PhysicsTest, MassIsTheGivenKilogramsWhateverTheSize) {
  for (float side : {10.0f, 300.0f}) {
    GameObject& o = at("Box", {100, 100});
    auto& rb = o.addComponent<Rigidbody2D>();
    // The mass is set before a collider exists and must survive the fixture being added; the
    // larger box has 900 times the area of the smaller.
    rb.setMass(2.5f);
    o.addComponent<BoxCollider2D>().size = {side, side};
    run(1);
    ASSERT_NE(fixtureOf(*o.getComponent<BoxCollider2D>()), nullptr);
    EXPECT_FLOAT_EQ(bodyOf(rb)->GetMass(), 2.5f) << side;
  }
}

TEST_F(PhysicsTest, InstantiatedTemplateGetsItsOwnBody) {
  GameObject& t = scene().createTemplate("Coin");
  t.addComponent<Rigidbody2D>().setGravityScale(0);
  t.addComponent<CircleCollider2D>().radius = 10;
  GameObject* a = scene().instantiate(t, {100, 500, 0}, nullptr);
  GameObject* b = scene().instantiate(t, {300, 500, 0}, nullptr);
  auto* ra = a->getComponent<Rigidbody2D>();
  auto* rbb = b->getComponent<Rigidbody2D>();
  // A template holds no body, so the count below is 2 and not 3.
  EXPECT_EQ(t.getComponent<Rigidbody2D>()->body(), nullptr);
  ASSERT_NE(ra->body(), nullptr);
  ASSERT_NE(rbb->body(), nullptr);
  EXPECT_NE(ra->body(), rbb->body());
  EXPECT_EQ(fixtureOf(*a->getComponent<CircleCollider2D>())->GetBody(), ra->body());
  EXPECT_EQ(fixtureOf(*b->getComponent<CircleCollider2D>())->GetBody(), rbb->body());
  EXPECT_EQ(physics().bodyCount(), 2u);
  ra->setVelocity({100, 0});
  run(50);
  EXPECT_NEAR(a->transform().position().x, 200, 0.1f);
  EXPECT_NEAR(b->transform().position().x, 300, 0.1f);
  EXPECT_NEAR(y(*b), 500, 0.1f);
}

TEST_F(PhysicsTest, InactiveBodyStopsAndIsTeleportedWhereCodeMovedIt) {
  GameObject& b = ball({100, 800});
  // Fetched once and kept: deactivating must disable this body, not replace it.
  b2Body* body = bodyOf(*b.getComponent<Rigidbody2D>());
  run(10);
  b.setActive(false);
  EXPECT_FALSE(body->IsEnabled());
  const float frozen = y(b);
  run(10);
  EXPECT_FLOAT_EQ(y(b), frozen);
  b.transform().setPosition(500, 900);
  b.setActive(true);
  EXPECT_TRUE(body->IsEnabled());
  run(1);
  EXPECT_NEAR(b.transform().position().x, 500, 0.01f);
  // The wide margin allows for the fall during this one step.
  EXPECT_NEAR(y(b), 900, 10);
}

TEST_F(PhysicsTest, ChildColliderJoinsTheParentsBody) {
  wall({360, 300}, {600, 40});
  GameObject& parent = at("Player", {360, 600});
  auto& rb = parent.addComponent<Rigidbody2D>();
  GameObject& feet = scene().create("Feet", &parent);
  feet.transform().setLocalPosition({0, -30, 0});
  // With no Rigidbody2D on Feet, its collider must join the parent's body instead of becoming a
  // static wall.
  auto& feetCollider = feet.addComponent<BoxCollider2D>();
  feetCollider.size = {40, 20};
  run(1);
  EXPECT_EQ(fixtureOf(feetCollider)->GetBody(), rb.body());
  EXPECT_EQ(physics().bodyCount(), 2u);  // the parent's and the wall's
  run(75);
  EXPECT_NEAR(y(parent), 320 + 10 + 30, 2);  // feet rest on the wall's top
}

TEST(Physics, ComponentsOutlivingTheWorldLetGoSafely) {
  std::shared_ptr<GameObject> kept;
  {
    HeadlessWorld w;
    w.scene().wake();
    GameObject& o = w.scene().create("Held");
    o.addComponent<Rigidbody2D>();
    o.addComponent<BoxCollider2D>().size = {20, 20};
    w.step(2, kStep);
    ASSERT_NE(o.getComponent<Rigidbody2D>()->body(), nullptr);
    kept = o.shared_from_this();  // e.g. a lambda still holding it while the engine shuts down
  }
  // The pointers must be cleared when the world goes; otherwise the surviving components would
  // point to freed Box2D objects.
  EXPECT_EQ(kept->getComponent<Rigidbody2D>()->body(), nullptr);
  EXPECT_EQ(kept->getComponent<BoxCollider2D>()->fixture(), nullptr);
  kept.reset();  // component destructors run after the world is gone
}

TEST_F(PhysicsTest, SixtyBodiesStepCost) {
  // The floor's top at 60 and the side walls' inner edges at 40 and 680 are the limits checked at
  // the end. The balls are 40 px wide and start 56 and 60 px apart, so none overlap.
  wall({360, 40}, {720, 40});
  wall({20, 640}, {40, 1280});
  wall({700, 640}, {40, 1280});
  std::vector<GameObject*> balls;
  for (int i = 0; i < 60; ++i)
    balls.push_back(&ball({80.0f + (i % 10) * 56.0f, 200.0f + (i / 10) * 60.0f}, 20));
  run(100);  // let the pile settle
  constexpr int kSteps = 500;
  auto t0 = std::chrono::steady_clock::now();
  // Calls the physics step directly, which keeps the rest of the frame out of the measurement. The
  // time is printed but not checked, since it depends on the machine.
  for (int i = 0; i < kSteps; ++i) physics().step(static_cast<float>(kStep));
  auto t1 = std::chrono::steady_clock::now();
  double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / kSteps;
  std::printf("[ physics ] one step with %zu bodies: %.1f us\n", physics().bodyCount(), us);
  for (GameObject* b : balls) {
    Vec3 p = b->transform().position();
    EXPECT_GT(p.x, 40);
    EXPECT_LT(p.x, 680);
    EXPECT_GT(p.y, 60);
  }
}

}  // namespace
}  // namespace pobo
