#include "platform/ads/house_ad_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/work_modes.h"

namespace ads {
namespace {

namespace fs = std::filesystem;
using Events = std::vector<std::string>;

constexpr double kLatency = 1.5;

// Just the head of a PNG: signature and IHDR, the part the client checks.
std::string pngHead(std::uint32_t width, std::uint32_t height) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  const auto put32 = [&bytes](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(value >> shift));
  };
  put32(13);
  bytes += "IHDR";
  put32(width);
  put32(height);
  bytes += std::string("\x08\x06\x00\x00\x00", 5);
  put32(0);  // CRC, which the client does not check
  return bytes;
}

void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> spritesIn(const engine::DrawList& frame) {
  std::vector<std::string> sprites;
  for (const auto& item : frame.items) {
    if (const auto* sprite = std::get_if<engine::DrawSprite>(&item)) {
      sprites.push_back(sprite->sprite);
    }
  }
  return sprites;
}

// Every test holds whichever way the build runs the creative reads.
class HouseAdClientTest : public ::testing::TestWithParam<testing_support::WorkMode> {
 protected:
  HouseAdClientTest() {
    // Beside files that are not house ads, which must never be shown.
    writeFile(assets_ / "ads/house_ad_2.png", pngHead(720, 1280));
    writeFile(assets_ / "ads/house_ad_1.png", pngHead(720, 1280));
    writeFile(assets_ / "ads/banner.png", pngHead(720, 1280));
    writeFile(assets_ / "ads/house_ad_0.jpg", pngHead(720, 1280));
    client_ = makeClient(assets_);
  }
  ~HouseAdClientTest() override { fs::remove_all(assets_); }

  std::unique_ptr<HouseAdClient> makeClient(const fs::path& assetsDir, double fill = 1.0, std::uint64_t seed = 7,
                                            std::vector<CallToAction> callsToAction = {}) {
    return std::make_unique<HouseAdClient>(
        HouseAdConfig{assetsDir.string(), kLatency, fill, std::move(callsToAction)}, queue_, [this] { return now_; },
        engine::Random(seed), [this](std::string_view what) { events_.emplace_back(what); },
        [this](const std::string& link) { links_.push_back(link); });
  }

  void advanceTo(double time) {
    now_ = time;
    queue_.drainDue(now_);
  }
  void advance(double seconds) { advanceTo(now_ + seconds); }

  void loadAndWait(InterstitialAd& ad) {
    ad.load({});
    advance(kLatency);
  }

  engine::DrawList frame() const {
    engine::DrawList out;
    client_->draw(out);
    return out;
  }

  const fs::path assets_ =
      fs::path(::testing::TempDir()) /
      ("house_ads_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  double now_ = 0;
  engine::MainThreadQueue queue_{GetParam()};
  Events events_;
  std::vector<std::string> links_;
  std::unique_ptr<HouseAdClient> client_;
};

TEST_P(HouseAdClientTest, LoadFillsAfterExactlyTheLatencyAndNotBefore) {
  const auto ad = client_->createInterstitial("unit");
  ad->load({});
  advanceTo(kLatency - 0.001);
  EXPECT_FALSE(ad->isLoaded());
  EXPECT_EQ(events_, (Events{"load"}));

  advanceTo(kLatency);
  EXPECT_TRUE(ad->isLoaded());
  EXPECT_EQ(events_, (Events{"load", "loaded"}));
  EXPECT_TRUE(queue_.empty());
}

TEST_P(HouseAdClientTest, NewLatencyAppliesToLoadsStartedAfterIt) {
  const auto ad = client_->createInterstitial("unit");
  ad->load({});
  client_->setLatency(0.25);
  advanceTo(0.25);
  EXPECT_FALSE(ad->isLoaded()) << "a load in flight keeps the latency it started with";
  advanceTo(kLatency);
  ASSERT_TRUE(ad->isLoaded());

  ad->show();
  client_->closeShown();
  advance(0);
  ad->load({});
  advance(0.25);
  EXPECT_TRUE(ad->isLoaded());
}

TEST_P(HouseAdClientTest, FillIsDecidedWhenTheLoadStarts) {
  const struct {
    bool fillAtLoad;
    bool fillAtOutcome;
    const char* outcome;
  } cases[] = {{false, true, "failed"}, {true, false, "loaded"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outcome);
    events_.clear();
    const auto ad = client_->createInterstitial("unit");
    client_->setFill(c.fillAtLoad);
    ad->load({});
    client_->setFill(c.fillAtOutcome);
    advance(kLatency);
    EXPECT_EQ(events_, (Events{"load", c.outcome}));
    EXPECT_EQ(ad->isLoaded(), c.fillAtLoad);
  }
}

TEST_P(HouseAdClientTest, PartialFillRepeatsWithTheSameSeed) {
  const auto fills = [this](std::uint64_t seed) {
    const auto client = makeClient(assets_, 0.5, seed);
    std::vector<bool> loaded;
    for (int i = 0; i < 16; ++i) {
      const auto ad = client->createInterstitial("unit");
      loadAndWait(*ad);
      loaded.push_back(ad->isLoaded());
    }
    return loaded;
  };
  const std::vector<bool> first = fills(42);
  EXPECT_EQ(fills(42), first);
  EXPECT_NE(std::count(first.begin(), first.end(), true), 0);
  EXPECT_NE(std::count(first.begin(), first.end(), false), 0);
}

TEST_P(HouseAdClientTest, LoadsThatCannotFillFailCleanly) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // none: no ads folder at all
    bool fill;
  } cases[] = {
      {"fill off", {{"house_ad_1.png", pngHead(8, 8)}}, false},
      {"no ads folder", {}, true},
      {"no house ads in the folder", {{"banner.png", pngHead(8, 8)}}, true},
      {"not a png", {{"house_ad_1.png", "<html>not found</html>"}}, true},
      {"zero width", {{"house_ad_1.png", pngHead(0, 8)}}, true},
      {"zero height", {{"house_ad_1.png", pngHead(8, 0)}}, true},
      {"cut inside the header", {{"house_ad_1.png", pngHead(8, 8).substr(0, 20)}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = assets_ / c.name;
    for (const auto& [name, bytes] : c.files) writeFile(dir / "ads" / name, bytes);
    events_.clear();
    client_ = makeClient(dir, c.fill ? 1.0 : 0.0);
    const auto ad = client_->createInterstitial("unit");

    loadAndWait(*ad);
    EXPECT_EQ(events_, (Events{"load", "failed"}));
    EXPECT_FALSE(ad->isLoaded());
    ad->show();
    EXPECT_FALSE(client_->visible());
    EXPECT_TRUE(frame().items.empty());

    loadAndWait(*ad);
    EXPECT_EQ(events_, (Events{"load", "failed", "load", "failed"})) << "a failed load can be retried";
  }
}

// On the page the creatives stand empty until their download is in: a load that comes
// due before then in a frame that does not wait loads the picture once it is there, and
// never fails on the empty file.
TEST_P(HouseAdClientTest, ALoadDueBeforeItsPictureArrivesLoadsItOnceItIsIn) {
  const fs::path dir = assets_ / "arriving";
  writeFile(dir / "ads/house_ad_1.png", "");
  std::vector<std::string> waiting{(dir / "ads/house_ad_1.png").string()};
  HouseAdConfig config{dir.string(), kLatency, 1.0};
  config.fileArrived = [&waiting](const std::string& file) {
    return std::find(waiting.begin(), waiting.end(), file) == waiting.end();
  };
  queue_.setLateWork(engine::MainThreadQueue::LateWork::Defer);
  client_ = std::make_unique<HouseAdClient>(
      config, queue_, [this] { return now_; }, engine::Random(7),
      [this](std::string_view what) { events_.emplace_back(what); });
  const auto ad = client_->createInterstitial("unit");

  loadAndWait(*ad);
  advance(1.0);
  EXPECT_EQ(events_, (Events{"load"}));
  EXPECT_EQ(queue_.takeDeferred(), (std::vector<std::uint64_t>{0, 0}));

  writeFile(dir / "ads/house_ad_1.png", pngHead(720, 1280));
  waiting.clear();
  advance(0.25);
  EXPECT_EQ(events_, (Events{"load", "loaded"}));
  ad->show();
  EXPECT_EQ(spritesIn(frame()), std::vector<std::string>{"ads/house_ad_1"});
}

TEST_P(HouseAdClientTest, LoadWhileLoadingOrLoadedIsIgnored) {
  const auto ad = client_->createInterstitial("unit");
  ad->load({});
  ad->load({});
  advance(kLatency);
  EXPECT_EQ(events_, (Events{"load", "load", "loaded"}));
  EXPECT_TRUE(queue_.empty());

  ad->load({});
  EXPECT_TRUE(queue_.empty());
  EXPECT_TRUE(ad->isLoaded());
}

TEST_P(HouseAdClientTest, ShownAdStaysOnScreenUntilItsCloseButtonIsPressed) {
  const auto ad = client_->createInterstitial("unit");
  std::vector<InterstitialAd*> senders;
  ad->subscribeClosed([&senders](InterstitialAd* sender, const AdEventArgs&) { senders.push_back(sender); });
  loadAndWait(*ad);
  ad->show();
  EXPECT_TRUE(client_->visible());
  EXPECT_FALSE(ad->isLoaded()) << "an ad is shown once per load";

  const engine::DrawList shown = frame();
  ASSERT_FALSE(shown.items.empty());
  const auto* creative = std::get_if<engine::DrawSprite>(&shown.items.front());
  ASSERT_NE(creative, nullptr);
  EXPECT_EQ(creative->sprite, "ads/house_ad_1");
  EXPECT_EQ(creative->dest.w, engine::kScreenWidth);
  EXPECT_EQ(creative->dest.h, engine::kScreenHeight);

  const engine::Rect button = HouseAdClient::kCloseButton;
  EXPECT_GE(button.w, 88);
  EXPECT_GE(button.h, 88);
  EXPECT_GT(button.center().x, engine::kScreenWidth * 0.75f);
  EXPECT_LT(button.center().y, engine::kScreenHeight * 0.25f);
  bool roundButton = false;
  bool crossOnButton = false;
  for (const auto& item : shown.items) {
    if (const auto* rect = std::get_if<engine::DrawRect>(&item)) {
      roundButton |= rect->dest.x == button.x && rect->dest.w == button.w && rect->cornerRadius >= button.w / 2;
    }
    if (const auto* text = std::get_if<engine::DrawText>(&item)) {
      crossOnButton |= text->text == "X" && button.contains(text->anchor);
    }
  }
  EXPECT_TRUE(roundButton);
  EXPECT_TRUE(crossOnButton);

  for (const engine::Vec2 miss : {engine::Vec2{360, 640}, engine::Vec2{button.x - 10, button.center().y}}) {
    client_->pointerPressed(miss);
  }
  EXPECT_TRUE(client_->visible());

  client_->pointerPressed(button.center());
  EXPECT_FALSE(client_->visible());
  EXPECT_TRUE(frame().items.empty());
  EXPECT_TRUE(senders.empty()) << "the handler runs between frames, not inside this one";
  EXPECT_EQ(events_.back(), "shown");

  advance(0);
  advance(0);
  EXPECT_EQ(senders, (std::vector<InterstitialAd*>{ad.get()}));
  EXPECT_EQ(events_.back(), "closed");
}

TEST_P(HouseAdClientTest, CloseShownClosesOnlyAnAdOnScreen) {
  const auto ad = client_->createInterstitial("unit");
  EXPECT_FALSE(client_->closeShown());
  loadAndWait(*ad);
  EXPECT_FALSE(client_->closeShown()) << "loaded is not shown";
  ad->show();
  EXPECT_TRUE(client_->closeShown());
  EXPECT_FALSE(client_->visible());
  EXPECT_FALSE(client_->closeShown());
  advance(0);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "closed"), 1);
}

// Each creative has its own call to action; one without any has none, and Back closes
// whichever is shown.
TEST_P(HouseAdClientTest, TheCallToActionOpensItsLinkThenClosesAsXWould) {
  const engine::Rect play{200, 700, 300, 300};
  client_ = makeClient(assets_, 1.0, 7, {{"house_ad_1", "https://example.org/one", play}});
  const auto ad = client_->createInterstitial("unit");
  int closes = 0;
  ad->subscribeClosed([&closes](InterstitialAd*, const AdEventArgs&) { ++closes; });
  EXPECT_FALSE(client_->backPressed()) << "no ad on screen";

  loadAndWait(*ad);
  ad->show();
  client_->pointerPressed({play.x - 5, play.center().y});
  EXPECT_TRUE(client_->visible()) << "beside the call to action";
  client_->pointerPressed(play.center());
  EXPECT_FALSE(client_->visible());
  EXPECT_EQ(links_, (std::vector<std::string>{"https://example.org/one"}));
  advance(0);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(events_, (Events{"load", "loaded", "shown", "clicked", "closed"}));

  loadAndWait(*ad);  // house_ad_2, which has no call to action
  ad->show();
  client_->pointerPressed(play.center());
  EXPECT_TRUE(client_->visible());
  EXPECT_TRUE(client_->backPressed());
  EXPECT_FALSE(client_->visible());
  advance(0);
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(links_.size(), 1u);
}

TEST_P(HouseAdClientTest, OneCycleAsTheGamePlaysIt) {
  bool ready = false;
  client_->initialize([&ready](const InitializationStatus& status) { ready = status.ready; });
  EXPECT_FALSE(ready) << "initialization completes on the frame loop";
  const auto ad = client_->createInterstitial("unit");
  ad->load(client_->defaultRequest());
  ad->subscribeClosed([](InterstitialAd* sender, const AdEventArgs&) { sender->load({}); });
  advance(0);
  EXPECT_TRUE(ready);

  advance(kLatency);
  ASSERT_TRUE(ad->isLoaded());
  ad->show();
  client_->closeShown();
  advance(0);
  advance(kLatency);
  EXPECT_EQ(events_, (Events{"init", "load", "loaded", "shown", "closed", "load", "loaded"}));
  EXPECT_TRUE(ad->isLoaded());
}

TEST_P(HouseAdClientTest, CreativesRotateInNameOrderOnePerShow) {
  const auto ad = client_->createInterstitial("unit");
  std::vector<std::string> shown;
  for (int i = 0; i < 3; ++i) {
    loadAndWait(*ad);
    ad->show();
    shown.push_back(spritesIn(frame()).at(0));
    client_->closeShown();
    advance(0);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"ads/house_ad_1", "ads/house_ad_2", "ads/house_ad_1"}));
}

TEST_P(HouseAdClientTest, DestroyReleasesTheCreativeButKeepsTheAdLoaded) {
  const auto ad = client_->createInterstitial("unit");
  loadAndWait(*ad);
  ad->destroy();
  EXPECT_EQ(events_.back(), "destroyed");
  EXPECT_TRUE(ad->isLoaded());

  const engine::DrawList released = frame();
  EXPECT_EQ(released.releasedSprites, (std::vector<std::string>{"ads/house_ad_1"}));
  EXPECT_TRUE(released.items.empty());
  EXPECT_TRUE(frame().releasedSprites.empty()) << "a release goes to one frame";

  ad->show();
  EXPECT_TRUE(client_->visible());
  EXPECT_EQ(spritesIn(frame()), (std::vector<std::string>{"ads/house_ad_1"}));
}

// A headless game draws no frame: an ad shown and destroyed at every level once added
// its picture to the releases for ever. Each waits once, however often it is released.
TEST_P(HouseAdClientTest, ReleasesWaitingForADrawHoldEachPictureOnce) {
  const auto ad = client_->createInterstitial("unit");
  for (int level = 0; level < 50; ++level) {
    loadAndWait(*ad);
    ad->show();
    client_->closeShown();
    advance(0);
    ad->destroy();
  }
  EXPECT_EQ(frame().releasedSprites, (std::vector<std::string>{"ads/house_ad_1", "ads/house_ad_2"}));
}

TEST_P(HouseAdClientTest, DestroyWhileShownHidesTheAdAndStillReportsTheClose) {
  const auto ad = client_->createInterstitial("unit");
  int closes = 0;
  ad->subscribeClosed([&closes](InterstitialAd*, const AdEventArgs&) { ++closes; });
  loadAndWait(*ad);
  ad->show();
  ad->destroy();
  EXPECT_FALSE(client_->visible());
  EXPECT_EQ(frame().releasedSprites, (std::vector<std::string>{"ads/house_ad_1"}));
  EXPECT_EQ(closes, 0);
  advance(0);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(events_, (Events{"load", "loaded", "shown", "destroyed", "closed"}));
}

TEST_P(HouseAdClientTest, RepeatedDestroyAndLaterCallsAreHarmless) {
  const auto never = client_->createInterstitial("unit");
  never->destroy();
  EXPECT_TRUE(frame().releasedSprites.empty()) << "nothing was held";

  const auto ad = client_->createInterstitial("unit");
  loadAndWait(*ad);
  ad->show();
  client_->closeShown();
  advance(0);
  events_.clear();
  ad->destroy();
  ad->destroy();
  EXPECT_EQ(events_, (Events{"destroyed", "destroyed"}));
  EXPECT_EQ(frame().releasedSprites, (std::vector<std::string>{"ads/house_ad_1"}));

  EXPECT_FALSE(ad->isLoaded());
  ad->show();
  EXPECT_FALSE(client_->visible());
  loadAndWait(*ad);
  EXPECT_TRUE(ad->isLoaded());
  EXPECT_EQ(events_, (Events{"destroyed", "destroyed", "load", "loaded"}));
}

TEST_P(HouseAdClientTest, EachAdKeepsItsOwnStateAndHandlers) {
  const auto first = client_->createInterstitial("first");
  const auto second = client_->createInterstitial("second");
  std::vector<InterstitialAd*> senders;
  const auto record = [&senders](InterstitialAd* sender, const AdEventArgs&) { senders.push_back(sender); };
  first->subscribeClosed(record);
  second->subscribeClosed(record);
  first->load({});
  second->load({});
  advance(kLatency);
  first->show();
  EXPECT_TRUE(second->isLoaded());
  client_->closeShown();
  advance(0);
  EXPECT_EQ(senders, (std::vector<InterstitialAd*>{first.get()}));
}

TEST_P(HouseAdClientTest, ClientDestroyedWithALoadInFlightLeavesItsAdsInert) {
  const auto loaded = client_->createInterstitial("loaded");
  loadAndWait(*loaded);
  const auto loading = client_->createInterstitial("loading");
  loading->load({});
  client_.reset();
  advance(kLatency);
  EXPECT_TRUE(queue_.empty());
  for (const auto& ad : {loaded, loading}) {
    // A game that saw it loaded would show it and wait for a close that never comes.
    EXPECT_FALSE(ad->isLoaded());
    ad->show();
    ad->load({});
    ad->destroy();
  }
  EXPECT_EQ(events_, (Events{"load", "loaded", "load"}));
}

TEST_P(HouseAdClientTest, QueueDroppedWithALoadInFlightBeforeTheClient) {
  auto queue = std::make_unique<engine::MainThreadQueue>(GetParam());
  auto client = std::make_unique<HouseAdClient>(
      HouseAdConfig{assets_.string()}, *queue, [] { return 0.0; }, engine::Random(1), nullptr);
  client->createInterstitial("unit")->load({});
  queue.reset();
  client.reset();
}

INSTANTIATE_TEST_SUITE_P(Modes, HouseAdClientTest, testing::ValuesIn(testing_support::workModes()),
                         testing_support::workModeName);

}  // namespace
}  // namespace ads
