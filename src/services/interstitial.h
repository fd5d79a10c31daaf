// The interstitial between levels: set up once per process by the first level
// controller, shown at a cleared level when armed and loaded, reloaded when closed,
// and destroyed whenever the playing scene is torn down.
#pragma once

#include "platform/ads/ads_client.h"
#include "platform/engine/engine.h"

class LevelController;

// First frame of every level controller; works only once per process.
void adSetUp(LevelController& controller);
// The set-up as an earlier game of the session left it, for a game that begins where it
// left off: the client started and the interstitial made, in whatever state the client
// carried over, and no load asked for.
void adSetUpCarriedOver(engine::Engine& engine);
// At a cleared level: shows the interstitial when it is armed and loaded.
void interstitialGate();
// The closed ad's steps: reload with the set-up request, then the level-up transition.
void handleClosedAd(engine::Engine& engine, const ads::AdRequest& request);
// The ball's hook when it is disabled and when the application quits.
void destroyInterstitial();
