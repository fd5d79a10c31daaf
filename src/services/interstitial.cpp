/*
 * Makes the process's interstitial, shows it when one is due and moves the game on once it closes.
 * The set-up lowers adsGuard, so later level controllers pass it by. At a cleared level the gate
 * trades interstitialGuard2 (due) for interstitialGuard (on screen), which holds back the level
 * controller's own transition until handleClosedAd lowers it and loads "LevelUp" itself.
 */
#include "services/interstitial.h"

#include "state/data_holder.h"
#include "state/level_controller.h"

namespace {

std::shared_ptr<ads::InterstitialAd> makeInterstitial(engine::Engine& eng, ads::AdsClient& client) {
  const auto adUnitId = eng.deploymentSetting("interstitialAdUnitId");
  if (!adUnitId) eng.log().warning("assets/config.json has no interstitialAdUnitId; the ad unit is unnamed");
  return client.createInterstitial(adUnitId.value_or(""));
}

// The set-up controller dies with its scene, but the subscription lasts the whole
// process: it keeps its own copy of the request and reaches the engine directly.
void handleClosesForTheProcess(engine::Engine& eng, ads::InterstitialAd& ad, const ads::AdRequest& request) {
  ad.subscribeClosed([&eng, request](ads::InterstitialAd*, const ads::AdEventArgs&) { handleClosedAd(eng, request); });
}

}  // namespace

void adSetUp(LevelController& controller) {
  DataHolder& data = DataHolder::getInstance();
  if (!data.adsGuard) return;
  // Lowered before the client is looked up, so a build without advertising does not try again on
  // later levels either.
  data.adsGuard = false;
  engine::Engine& eng = controller.engine();
  auto* client = eng.service<ads::AdsClient>();
  if (!client) return;  // a build without advertising simply never shows one
  client->initialize([](const ads::InitializationStatus&) {});
  data.interstitial = makeInterstitial(eng, *client);
  controller.request = client->defaultRequest();
  data.interstitial->load(controller.request);
  handleClosesForTheProcess(eng, *data.interstitial, controller.request);
}

void adSetUpCarriedOver(engine::Engine& eng) {
  DataHolder& data = DataHolder::getInstance();
  // Makes adSetUp return at once for the next level controller, which would otherwise replace this
  // interstitial with a second one.
  data.adsGuard = false;
  auto* client = eng.service<ads::AdsClient>();
  if (!client) return;
  data.interstitial = makeInterstitial(eng, *client);
  handleClosesForTheProcess(eng, *data.interstitial, client->defaultRequest());
}

void interstitialGate() {
  DataHolder& data = DataHolder::getInstance();
  if (!data.interstitial) return;
  if (data.interstitial->isLoaded() && data.interstitialGuard2) {
    data.interstitial->show();
    data.interstitialGuard = true;
    data.interstitialGuard2 = false;
  }
}

void handleClosedAd(engine::Engine& engine, const ads::AdRequest& request) {
  DataHolder& data = DataHolder::getInstance();
  if (data.interstitial) data.interstitial->load(request);
  data.interstitialGuard = false;
  data.interstitialGuard2 = false;
  engine.loadScene("LevelUp");
  // Lowered so that the level controller's next frame does not run the same transition again;
  // nextlevel2 then starts its interlude delay.
  data.nextlevel = false;
  data.nextlevel2 = true;
  data.afterContinue = false;
  // The level controller skips its own increment while an ad is up, so the level is counted here:
  // after clearing level 4, numLevel becomes 5.
  ++LevelController::numLevel;
}

void destroyInterstitial() {
  DataHolder& data = DataHolder::getInstance();
  if (data.interstitial) data.interstitial->destroy();
}
