// The scoreboard's daily boards and its served replays, JSON in and out:
//   POST /v1/daily/DATE {"player","score","replay","key","signature"}: as POST /v1/scores
//     (the signature covering the board "daily-DATE"), and 201 with the rank only once
//     the replay, played again, ends a daily game of DATE played on DATE's seed with
//     exactly that score, and arrives on DATE (UTC) or within an hour after its end; 422
//     with the reason otherwise ("not that day's run", "not on its day").
//   GET /v1/daily/DATE?limit=N: that date's board, each player's best of the day.
//   GET /v1/daily/DATE/players/NAME/replay and
//   GET /v1/leaderboards/ID/players/NAME/replay: the replay behind the player's best,
//     as text, or 404.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "server/http_request.h"

namespace server {

class ReplayChecker;
class ScoreStore;

// How long after its date's midnight (UTC) a daily run is still taken: the day and
// one hour more, for a game finished just before midnight.
inline constexpr std::time_t kDailyGraceSeconds = 3600;

// The store's board of a date's daily run: a name no leaderboard id can take, so an
// ordinary submission never lands on a daily board.
std::string dailyBoard(const std::string& date);

// Answers the request when it is one of the routes above (`segments`: its path's,
// decoded); false when it is none of them. `now` is the server's clock (Unix seconds).
bool routeDaily(const Request& req, Response& res, const std::vector<std::string>& segments, ScoreStore& store,
                ReplayChecker& checker, const std::function<std::time_t()>& now);

}  // namespace server
