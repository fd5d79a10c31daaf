// The advertising client as the game uses it: one interstitial (full-screen ad)
// that is created for an ad-unit id, loaded with a request, asked whether it is
// loaded, shown, closed by the player and destroyed.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ads {

struct InitializationStatus {
  bool ready = false;
};

// Targeting options of a load; the game only ever uses the defaults.
struct AdRequest {};

struct AdEventArgs {};

class InterstitialAd {
 public:
  using ClosedHandler = std::function<void(InterstitialAd* sender, const AdEventArgs& args)>;

  virtual ~InterstitialAd() = default;
  // Starts loading in the background and returns at once.
  virtual void load(const AdRequest& request) = 0;
  virtual bool isLoaded() const = 0;
  // Puts a loaded ad on screen and returns at once; does nothing when none is loaded.
  virtual void show() = 0;
  // The handler runs on the frame loop, between two frames, each time the player
  // closes a shown ad.
  virtual void subscribeClosed(ClosedHandler handler) = 0;
  // Releases what the ad holds for display. Calls made afterwards still return normally.
  virtual void destroy() = 0;
};

class AdsClient {
 public:
  virtual ~AdsClient() = default;
  virtual void initialize(std::function<void(const InitializationStatus&)> onComplete) = 0;
  virtual std::shared_ptr<InterstitialAd> createInterstitial(const std::string& adUnitId) = 0;
  virtual AdRequest defaultRequest() const { return {}; }
};

}  // namespace ads
