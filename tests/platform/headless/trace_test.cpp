// The state event that scripts check, and the line format of the trace.
#include "platform/headless/trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/assets/scene_loader.h"
#include "platform/headless/script.h"

namespace {

using nlohmann::ordered_json;

class TraceTest : public ::testing::Test {
 protected:
  // The initialiser hands registry_ to the loader, so registry_ has to be declared ahead of
  // engine_: members are built in the order of their declaration.
  TraceTest() : engine_(config(), std::make_unique<engine::SceneLoader>(FIXTURES "/engine", registry_)) {
    engine_.log().setEchoToStderr(false);
    engine_.startScene("Labels");
  }
  ~TraceTest() override { std::filesystem::remove(tracePath_); }

  // Static because it is called while engine_ is still being built.
  static engine::EngineConfig config() {
    engine::EngineConfig c;
    c.settingsPath = (std::filesystem::temp_directory_path() / "bf-headless-unused.json").string();
    c.seed = 1;
    return c;
  }

  // The process id keeps test processes that run side by side from writing to one file.
  const std::string tracePath_ =
      (std::filesystem::temp_directory_path() / ("bf-trace-" + std::to_string(::getpid()) + ".jsonl")).string();
  engine::BehaviourRegistry registry_;
  engine::Engine engine_;
};

TEST_F(TraceTest, StateEventCountsActiveObjectsPerTagAndListsTheirLabels) {
  const ordered_json event = engine::headless::stateEvent(engine_, [](engine::Engine&, ordered_json& e) {
    e["state"] = {{"lives", 3}};
  });
  // An exact text comparison works because ordered_json keeps keys in insertion order. It also
  // fixes where the callback's section goes: after objects and before labels.
  EXPECT_EQ(event.dump(), R"({"scene":"Labels","paused":false,"objects":{"brick":2,"untagged":1},"state":{"lives":3},)"
                          R"("labels":{"Score":"Score: 0"}})");
  EXPECT_EQ(engine::headless::valueAt(event, "objects.brick"), 2);
  EXPECT_EQ(engine::headless::valueAt(event, "objects.ball"), 0);
}

TEST_F(TraceTest, LinesStartWithFrameTimeAndEvent) {
  {
    // The inner block destroys the writer before the file is read back.
    engine::headless::TraceWriter trace;
    std::string error;
    ASSERT_TRUE(trace.open(tracePath_, error)) << error;
    trace.write(engine_, "start", {{"seed", 1}});
    engine_.frame(0.02, {});
    engine_.frame(0.02, {});
    // Two frames of 0.02 s give frame 2 and t 0.04.
    trace.writeEvent(engine_, {{"event", "brick"}, {"x", 1}});
  }
  std::ifstream in(tracePath_);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "{\"frame\":0,\"t\":0.0,\"event\":\"start\",\"seed\":1}\n"
            "{\"frame\":2,\"t\":0.04,\"event\":\"brick\",\"x\":1}\n");
}

}  // namespace
