// Broken scene data: each fault stops the load with one message that names the file,
// the object and the field, and the running scene stays as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_engine.h"

namespace enginetest {
namespace {

using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

// One row of the table below. An empty object or field means that the message is not checked for
// it, while file and detail are checked in every row.
struct BrokenScene {
  const char* scene;
  const char* file;    // the file the message names
  const char* object;  // empty: the fault is in no object
  const char* field;
  const char* detail;
};

// googletest finds this by its name and uses it to print the parameter, which otherwise would come
// out as raw bytes.
void PrintTo(const BrokenScene& c, std::ostream* out) { *out << c.scene; }

// The scene name doubles as the suffix of the test name, so it must be unique and made of letters,
// digits and underscores.
const BrokenScene kBrokenScenes[] = {
    {"Nowhere", "scenes/Nowhere.json", "", "", "no such scene"},
    {"broken_json", "scenes/broken_json.json", "", "", "line 3, column 18"},
    {"broken_behaviour", "scenes/broken_behaviour.json", "Ghostly", "behaviours[0].type", "\"Nope\""},
    {"broken_behaviour_field", "scenes/broken_behaviour_field.json", "Counter", "colour", "unknown field of Probe"},
    {"broken_object_field", "scenes/broken_object_field.json", "Shiny", "colour", "unknown field"},
    {"broken_type", "scenes/broken_type.json", "Slow", "speed", "expected a number"},
    {"broken_friction", "scenes/broken_friction.json", "Slippery", "colliders[0].friction", "out of range"},
    {"broken_colour", "scenes/broken_colour.json", "Glowing", "sprite.color", "300"},
    {"broken_reference", "scenes/broken_reference.json", "Lonely", "buddy", "\"Nobody\""},
    {"broken_layer", "scenes/broken_layer.json", "Lost", "layer", "\"water\""},
    {"broken_sprite", "scenes/broken_sprite.json", "Invisible", "sprite.name", "\"nothing\""},
    {"broken_template", "scenes/broken_template.json", "Spawner", "prefab", "\"nowhere\""},
    {"broken_template_loop", "scenes/broken_template_loop.json", "Spawner", "prefab", "refers to itself"},
    {"broken_button", "scenes/broken_button.json", "Broken", "button.method", "\"explode\""},
    {"broken_sound", "scenes/broken_sound.json", "Mute", "button.sound", "sound \"nothing\" not found"},
    {"broken_sound_field", "scenes/broken_sound_field.json", "Humming", "clip", "not a sound name"},
};

class BrokenSceneTest : public EngineTest, public ::testing::WithParamInterface<BrokenScene> {};

TEST_P(BrokenSceneTest, FailsWithOneMessageAndKeepsTheRunningScene) {
  const BrokenScene& c = GetParam();
  engine_.startScene("Probes");
  // Taken before the failed load, to tell the surviving A from a new object of the same name.
  const engine::ObjectRef a = object("A").ref();
  frames(1);

  // This only files the request. The loading, and so the exception, comes in the next frame.
  engine_.loadScene(c.scene);
  std::string message;
  try {
    engine_.frame(0.02, {});
    // FAIL() leaves the test at once, so the checks below never run on an empty message. An
    // exception of another type is not caught here and fails the test as well.
    FAIL() << "loading " << c.scene << " did not fail";
  } catch (const engine::LoadError& e) {
    message = e.what();
  }
  EXPECT_THAT(message, HasSubstr(c.file));
  // Looks at the first character, which is the terminating zero when the text is empty, as in the
  // rows for a missing scene and for broken JSON.
  if (*c.object) {
    EXPECT_THAT(message, HasSubstr(std::string("object '") + c.object + "'"));
  }
  if (*c.field) {
    EXPECT_THAT(message, HasSubstr(std::string("field '") + c.field + "'"));
  }
  EXPECT_THAT(message, HasSubstr(c.detail));
  EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";

  EXPECT_EQ(engine_.currentScene(), "Probes");
  // The handle still finds its object, so the scene was neither torn down nor built anew.
  EXPECT_TRUE(a);
  EXPECT_EQ(names(engine_.allObjects()), (Lines{"A", "B", "C", "D"}));
  // Empties the log, so that the count below covers a single frame.
  events_.take();
  EXPECT_NO_THROW(frames(1)) << "the failed request is not retried";
  EXPECT_EQ(std::count(events_.lines.begin(), events_.lines.end(), "A.update"), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenSceneTest, ::testing::ValuesIn(kBrokenScenes),
                         [](const auto& info) { return std::string(info.param.scene); });

class SceneLoaderTest : public EngineTest {};

// startScene loads at once, unlike loadScene, so the error comes straight from the call with no
// frame run. No object of the broken scene may remain.
TEST_F(SceneLoaderTest, BrokenFirstSceneThrowsFromStartScene) {
  EXPECT_THROW(engine_.startScene("broken_layer"), engine::LoadError);
  EXPECT_TRUE(engine_.allObjects().empty());
}

// First and Second refer to each other, so no order of creation could satisfy both. References can
// be resolved only once the objects exist.
TEST_F(SceneLoaderTest, FieldsAreFilledAndReferencesResolveWhateverTheOrderInTheFile) {
  engine_.startScene("Links");
  const Probe& first = probe("First");
  EXPECT_EQ(first.count, 4);
  EXPECT_FLOAT_EQ(first.speed, 1.5f);
  // Compares pointers: the field refers to the engine's own template, not to a copy of it.
  EXPECT_EQ(first.prefab, engine_.findTemplate("probe_thing"));
  EXPECT_EQ(first.buddy.get(), &object("Second")) << "a reference to an object further down";
  EXPECT_EQ(probe("Second").buddy.get(), &object("First"));
  EXPECT_EQ(probe("Second").count, 0) << "an unset field keeps its default";
  // Stops the test here if there is no button, since the next line dereferences it.
  ASSERT_NE(object("Second").button(), nullptr);
  EXPECT_EQ(object("Second").button()->target.get(), &object("Third"));
}

}  // namespace
}  // namespace enginetest
