// What a game that begins part-way through a session takes over from the games before
// it, so that its replay plays it alone: the engine's clock, the generators made from the
// seed and the background tasks numbered, the advertising client's state and the game
// state. Each is the words of a replay's `carry` line.
#pragma once

#include <string>
#include <vector>

#include "platform/ads/house_ad_client.h"
#include "platform/engine/engine.h"
#include "platform/headless/script.h"

std::vector<std::string> carriedState(engine::Engine& engine, const ads::HouseAdClient& ads);

// Takes up a replay's carried lines before its first scene; false with "SOURCE:LINE:
// message" for a line that is not one the game writes.
bool takeUpCarriedState(const std::vector<engine::headless::ScriptLine>& lines, const std::string& source,
                        engine::Engine& engine, ads::HouseAdClient& ads, std::string& error);
