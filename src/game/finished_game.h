// When a game begins and when it has finished: its last life lost ("GameOver") or its
// last level cleared ("GameFinished"). The total score holds that game's score until the
// next one starts. A game that begins after others in a session begins from what they
// left in the game state; the app writes that into the game's replay, which takes it up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

bool isFinishingScene(const std::string& scene);

// The score of the game that has just finished, while the run stands in its finishing
// scene; none during a game.
std::optional<std::int64_t> finishedGameScore(const engine::Engine& engine);
// The score of the game being played or last finished.
std::int64_t gameScore();

// Whether loading `to` in place of `from` begins a game: the playing scene from anywhere
// but the game's own interludes (the menu's Play, Resume and Daily, an end screen's Play
// again).
bool startsGame(const std::string& from, const std::string& to);
// What of the game state a game begins with that the games before it may have left
// otherwise than a fresh process has it, each as the words "NAME VALUE...".
std::vector<std::string> carriedGameState();
// Takes up one of them, given its words; a message naming what is wrong when it cannot.
std::string takeUpGameState(engine::Engine& engine, const std::vector<std::string>& words);
