// Objects: lookups, handles, template instantiation and scale.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_engine.h"

namespace enginetest {
namespace {

using enginetest::PrintTo;

using ::testing::ElementsAre;
using Lines = std::vector<std::string>;

// The tests here share one engine and one event log from the base fixture. Reading the log with
// events_.take() also empties it, so a test calls it once to drop the lines of its setup and again
// to check what came after.
class ObjectsTest : public EngineTest {};

// In this scene B starts inactive, and D has a Probe but not the "probe" tag. That is why the tag
// lookup gives A and C, the behaviour lookup adds D, and B shows up in allObjects alone.
TEST_F(ObjectsTest, LookupsSkipInactiveObjectsAndFollowCreationOrder) {
  engine_.startScene("Probes");
  EXPECT_EQ(names(engine_.allTagged("probe")), (Lines{"A", "C"}));
  EXPECT_EQ(engine_.findTagged("probe"), &object("A"));
  EXPECT_EQ(engine_.findByName("B"), nullptr);
  EXPECT_EQ(names(engine_.allWithBehaviour<Probe>()), (Lines{"A", "C", "D"}));
  EXPECT_EQ(names(engine_.allObjects()), (Lines{"A", "B", "C", "D"}));

  // Activation does not move an object to the back: the order is the order of creation.
  object("A").setActive(false);
  object("B").setActive(true);
  EXPECT_EQ(names(engine_.allTagged("probe")), (Lines{"B", "C"}));
  EXPECT_EQ(engine_.findTagged("probe"), &object("B"));
  object("A").setActive(true);
  EXPECT_EQ(names(engine_.allTagged("probe")), (Lines{"A", "B", "C"}));

  // The copy was created last, so it is listed after D.
  engine_.spawn(*engine_.findTemplate("probe_thing"), {});
  EXPECT_EQ(names(engine_.allWithBehaviour<Probe>()), (Lines{"A", "B", "C", "D", "probe_thing"}));
}

TEST_F(ObjectsTest, InactiveObjectIsCreatedWhenFirstActivated) {
  engine_.startScene("Probes");
  EXPECT_THAT(events_.take(), ElementsAre("A.create", "C.create", "D.create"));
  frames(1);
  // Drops the lines of the first frame, so the next check sees B's alone.
  events_.take();
  object("B").setActive(true);
  EXPECT_THAT(events_.take(), ElementsAre("B.create"));
  frames(1);
  // One frame runs in phases: start for the newcomer, then fixed for all four, then update for all
  // four. B takes its place between A and C by creation order, although it was activated last.
  EXPECT_THAT(events_.take(), ElementsAre("B.start", "A.fixed", "B.fixed", "C.fixed", "D.fixed", "A.update", "B.update",
                                          "C.update", "D.update"));
}

TEST_F(ObjectsTest, HandleGoesStaleWhenItsObjectIsDestroyed) {
  engine_.startScene("Probes");
  const engine::ObjectRef ref = object("A").ref();
  engine_.destroy(object("A"));
  // destroy() takes effect at the end of the frame, so until then the handle and the lookup by
  // name must still agree.
  EXPECT_EQ(ref.get(), engine_.findByName("A")) << "still there until the end of the frame";
  frames(1);
  EXPECT_FALSE(ref);
  EXPECT_EQ(ref.get(), nullptr);

  // A new object may take the freed slot; the old handle must not see it.
  const engine::GameObject* copy = engine_.spawn(*engine_.findTemplate("probe_thing"), {});
  // Without a reused slot the next check would prove nothing. With one, the handle can tell the
  // two objects apart only by something besides the slot.
  EXPECT_EQ(copy->ref().id().slot, ref.id().slot) << "the fixture expects the slot to be reused";
  EXPECT_FALSE(ref);
  EXPECT_EQ(copy->ref().get(), copy);
}

TEST_F(ObjectsTest, HandleGoesStaleWhenItsSceneIsReplaced) {
  engine_.startScene("Probes");
  std::vector<engine::ObjectRef> refs;
  // allObjects includes the inactive B, so handles to inactive objects are covered too.
  for (engine::GameObject* o : engine_.allObjects()) refs.push_back(o->ref());
  engine_.loadScene("Other");
  frames(1);
  for (const engine::ObjectRef& ref : refs) EXPECT_FALSE(ref) << "slot " << ref.id().slot;
}

// Uses no fixture, because the engine has to be destroyed in the middle of the test. The handle is
// declared outside the block to outlive it, and so are the registry and the logs that the engine
// is given.
TEST(ObjectRefTest, HandleOutlivingItsEngineReportsAbsent) {
  ScratchDir scratch;
  EventLog events;
  std::vector<std::string> logLines;
  engine::BehaviourRegistry registry;
  engine::ObjectRef ref;
  {
    engine::Engine e(fixtureConfig(scratch), fixtureAssets(registry));
    prepare(e, registry, events, logLines);
    e.startScene("Other");
    ref = e.findByName("Newcomer")->ref();
    ASSERT_TRUE(ref);
  }
  EXPECT_FALSE(ref);
  EXPECT_EQ(ref.get(), nullptr);
}

TEST_F(ObjectsTest, SpawningCopiesTheTemplateAsItStandsNow) {
  engine_.startScene("Other");
  engine::Template* thing = engine_.findTemplate("probe_thing");
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->prototype->behaviour<Probe>()->count, 3) << "from the template file";
  // Changes the loaded prototype, not the file. A spawn that went back to the file's values would
  // give 3 instead of 9.
  thing->prototype->behaviour<Probe>()->count = 9;
  events_.take();

  engine::GameObject* copy = engine_.spawn(*thing, {1.0f, 2.0f, 0.5f});
  EXPECT_THAT(events_.take(), ElementsAre("probe_thing.create")) << "created before spawn returns";
  EXPECT_EQ(copy->behaviour<Probe>()->count, 9);
  EXPECT_EQ(copy->tag(), "thing");
  EXPECT_EQ(copy->position(), (engine::Vec3{1.0f, 2.0f, 0.5f}));
  EXPECT_EQ(copy->rotationDegrees(), 0.0f) << "the template's own rotation is not used";

  copy->behaviour<Probe>()->count = 11;
  EXPECT_EQ(thing->prototype->behaviour<Probe>()->count, 9) << "the copy is detached from the template";
  EXPECT_EQ(engine_.spawn(*thing, {})->behaviour<Probe>()->count, 9);
}

TEST_F(ObjectsTest, ScaleResizesTheColliderAtOnce) {
  engine_.startScene("Scale");
  engine::GameObject& plank = object("Plank");
  ASSERT_NE(plank.boxCollider(), nullptr);
  const auto before = plank.colliderBounds(*plank.boxCollider());
  ASSERT_TRUE(before);
  EXPECT_FLOAT_EQ(before->w, 2.0f) << "sized from the 20 px sprite at 10 px per unit";

  plank.setScale({2.0f, 1.0f, 1.0f});
  // No frame runs between the scaling and this call, so the bounds may not wait for the next step.
  const auto after = plank.colliderBounds(*plank.boxCollider());
  ASSERT_TRUE(after);
  EXPECT_FLOAT_EQ(after->w, 4.0f);
  EXPECT_FLOAT_EQ(after->h, before->h);
  // The plank is centred on 0, so a width of 4 puts its left edge at -2.
  EXPECT_FLOAT_EQ(after->x, -2.0f);
}

// The pebble falls at x = 1.5: past the plank's edge at its own size, onto it when the
// plank is twice as wide. This shows that the physics body follows the scale too.
class ScaledPlankTest : public EngineTest, public ::testing::WithParamInterface<float> {};

TEST_P(ScaledPlankTest, PebbleLandsOnlyOnTheWidePlank) {
  engine_.startScene("Scale");
  object("Plank").setScale({GetParam(), 1.0f, 1.0f});
  frames(50);
  const bool landed = std::count(events_.lines.begin(), events_.lines.end(), "Pebble.begin:Plank") > 0;
  // The limit of 1.5 is the pebble's x. At scale 1 the plank reaches x = 1 and is missed, at scale
  // 2 it reaches x = 2 and is hit.
  EXPECT_EQ(landed, GetParam() > 1.5f);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledPlankTest, ::testing::Values(1.0f, 2.0f));

}  // namespace
}  // namespace enginetest
