// How well the autoplay bot plays. The strong bot sees everything at once and aims
// exactly; the casual and novice bots play like people: they see the ball a moment
// late, foresee its fall only over its last stretch, miss the spot they aim for, and
// now and then start moving late.
#pragma once

#include <limits>
#include <optional>
#include <string_view>

enum class BotSkill { Strong, Casual, Novice };

struct SkillModel {
  double reactionSeconds = 0.0;  // acts on the ball as it was this long ago
  // Foresees where a falling ball comes down only this long before it does; until then
  // it follows the ball.
  double foresightSeconds = std::numeric_limits<double>::infinity();
  int wallBounces = -1;              // side-wall bounces it can follow in that foresight; -1: all
  bool aimsAtBricks = true;          // picks the spot on the paddle that sends the ball at a brick
  float aimSpread = 0.0f;            // misses its spot by up to this much (triangular), in paddle half widths
  double lateChance = 0.0;           // each time the ball comes down, the chance that it starts moving late
  double lateSeconds = 0.0;          //   and by how long
  float stopDistance = 0.036f;       // lets go once the paddle is this close to its spot (world units)
  double breakerNoticeChance = 1.0;  // sees a falling paddle-breaker in time to step aside
};

const SkillModel& skillModel(BotSkill skill);
std::optional<BotSkill> botSkillNamed(std::string_view name);
// "strong|casual|novice", for messages and help.
const char* botSkillNames();
