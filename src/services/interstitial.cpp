#include "services/interstitial.h"

#include "state/data_holder.h"
#include "state/level_controller.h"

void adSetUp(LevelController& controller) {
  DataHolder& data = DataHolder::getInstance();
  if (!data.adsGuard) return;
  data.adsGuard = false;
  engine::Engine& eng = controller.engine();
  auto* client = eng.service<ads::AdsClient>();
  if (!client) return;  // a build without advertising simply never shows one
  client->initialize([](const ads::InitializationStatus&) {});
  const auto adUnitId = eng.deploymentSetting("interstitialAdUnitId");
  if (!adUnitId) eng.log().warning("assets/config.json has no interstitialAdUnitId; the ad unit is unnamed");
  data.interstitial = client->createInterstitial(adUnitId.value_or(""));
  controller.request = client->defaultRequest();
  data.interstitial->load(controller.request);
  // The set-up controller dies with its scene, but the subscription lasts the whole
  // process: it keeps its own copy of the request and reaches the engine directly.
  data.interstitial->subscribeClosed(
      [&eng, request = controller.request](ads::InterstitialAd*, const ads::AdEventArgs&) {
        handleClosedAd(eng, request);
      });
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
  data.nextlevel = false;
  data.nextlevel2 = true;
  data.afterContinue = false;
  ++LevelController::numLevel;
}

void destroyInterstitial() {
  DataHolder& data = DataHolder::getInstance();
  if (data.interstitial) data.interstitial->destroy();
}
