#include "bot/bot_skill.h"

namespace {

// Today's bot: it reads the ball the moment it moves, foresees every bounce and puts
// the paddle within half its slowest step of the spot.
const SkillModel kStrong{};

// A player who knows the game: a quick reaction, a feel for one bounce off a side wall
// over the last second of the fall, an aim for the lowest brick that lands within a
// third of the paddle's half width, and a short late start on one return in twelve.
const SkillModel kCasual{.reactionSeconds = 0.2,
                         .foresightSeconds = 1.0,
                         .wallBounces = 1,
                         .aimsAtBricks = true,
                         .aimSpread = 0.35f,
                         .lateChance = 0.08,
                         .lateSeconds = 0.2,
                         .stopDistance = 0.12f,
                         .breakerNoticeChance = 0.8};

// A first-time player: slower to react, reads the fall only over its last 0.6 s (one
// side-wall bounce at most), meets the ball with whatever part of the paddle it gets
// there, starts late on one return in seven and walks into half the paddle-breakers.
const SkillModel kNovice{.reactionSeconds = 0.3,
                         .foresightSeconds = 0.6,
                         .wallBounces = 1,
                         .aimsAtBricks = false,
                         .aimSpread = 0.6f,
                         .lateChance = 0.15,
                         .lateSeconds = 0.3,
                         .stopDistance = 0.2f,
                         .breakerNoticeChance = 0.5};

}  // namespace

const SkillModel& skillModel(BotSkill skill) {
  switch (skill) {
    case BotSkill::Casual: return kCasual;
    case BotSkill::Novice: return kNovice;
    case BotSkill::Strong: break;
  }
  return kStrong;
}

std::optional<BotSkill> botSkillNamed(std::string_view name) {
  if (name == "strong") return BotSkill::Strong;
  if (name == "casual") return BotSkill::Casual;
  if (name == "novice") return BotSkill::Novice;
  return std::nullopt;
}

const char* botSkillNames() { return "strong|casual|novice"; }
