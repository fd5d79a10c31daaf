// The ads client the game ships with: it serves our own creatives from assets/ads,
// with a load latency and a fill rate that scripts can set, so every gate of the
// game's ad flow runs the same way on a desktop, headless and in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ads/ads_client.h"
#include "platform/core/draw_list.h"
#include "platform/core/main_thread_queue.h"
#include "platform/core/math.h"
#include "platform/core/overlay.h"
#include "platform/core/random.h"

namespace ads {

// Where a tap on a creative opens the advertised game's page.
struct CallToAction {
  std::string creative;  // "house_ad_1" for assets/ads/house_ad_1.png
  std::string link;
  engine::Rect area;  // screen pixels
};

struct HouseAdConfig {
  // Creatives are assetsDir/ads/house_ad_*.png, shown in name order, one per show.
  std::string assetsDir;
  double latencySeconds = 1.5;   // game time from load() to its outcome
  double fillProbability = 1.0;  // chance that a load fills
  std::vector<CallToAction> callsToAction = {};
  // Whether a creative's file holds its picture yet (the page downloads them after its
  // first frame); empty: every file is whole from the start. A load that comes due
  // before its picture is in waits for it, as a slow read would.
  std::function<bool(const std::string& file)> fileArrived = {};
};

// Outcomes and closes reach the game only through `mainThread`, at game times, so a
// run with a fixed seed and a fixed frame length sees them at the same frames. The
// queue must outlive the calls made on the client and its ads. Neither posted tasks
// nor the creative reads that the queue runs in the background point at the client:
// tasks hold weak references and do nothing once the client is gone, and a read holds
// only its file path and its buffer, so the client may be destroyed at any time.
class HouseAdClient final : public AdsClient, public engine::Overlay {
 public:
  // What a game that begins part-way through a session takes over from the client as the
  // games before it left it: the state of its interstitial, the generator's draws, the
  // shows so far (they pick the creative) and the fill and latency in force.
  struct Carried {
    enum class Ad { None, Idle, Loading, Loaded };
    Ad ad = Ad::None;      // None: no interstitial made yet
    double loadDue = 0.0;  // Loading: the game time its outcome lands, and whether it fills
    bool loadFills = false;
    std::uint64_t draws = 0;
    std::uint64_t shows = 0;
    double fillProbability = 1.0;
    double latencySeconds = 1.5;
  };

  // Drawn over the top right of the ad; tapping inside it closes the ad.
  static constexpr engine::Rect kCloseButton{engine::kScreenWidth - 120.0f, 12.0f, 96.0f, 96.0f};

  // `onEvent` hears, on the frame loop only: init, load, loaded, failed, shown,
  // clicked, closed, destroyed. `openLink` asks the system to open a call to action's
  // link; the ad then closes as its close button would close it.
  HouseAdClient(const HouseAdConfig& config, engine::MainThreadQueue& mainThread, std::function<double()> gameTime,
                engine::Random random, std::function<void(std::string_view what)> onEvent,
                std::function<void(const std::string& link)> openLink = {});
  ~HouseAdClient() override;
  HouseAdClient(const HouseAdClient&) = delete;
  HouseAdClient& operator=(const HouseAdClient&) = delete;

  void initialize(std::function<void(const InitializationStatus&)> onComplete) override;
  std::shared_ptr<InterstitialAd> createInterstitial(const std::string& adUnitId) override;

  bool visible() const override;
  // A full-screen ad stops the game until it is closed, as it does on a phone.
  bool holdsGame() const override { return visible(); }
  // Also hands the renderer the creatives released by destroy(), visible or not, so
  // the engine calls it every frame.
  void draw(engine::DrawList& out) const override;
  // The close button closes the ad; its call to action opens the link and closes it.
  void pointerPressed(engine::Vec2 screen) override;
  // Back closes the ad, as a phone's interstitials close.
  bool backPressed() override { return closeShown(); }

  // Loads started from now on fill always or never.
  void setFill(bool fill);
  // Loads started from now on take `seconds` of game time.
  void setLatency(double seconds);
  // Closes the ad on screen as its close button would; false if none is shown.
  bool closeShown();

  Carried carried() const;
  // Takes up where `carried` says, before any interstitial is made: the first one made
  // starts in its state, its pending outcome, if any, on the queue.
  void resume(const Carried& carried);

 private:
  struct Services;
  class Interstitial;

  // The ad drawn last of those on screen, or null.
  Interstitial* shownOnTop() const;

  std::shared_ptr<Services> services_;
  // In creation order, which is also drawing order: the last visible one is on top.
  std::vector<std::shared_ptr<Interstitial>> interstitials_;
};

}  // namespace ads
