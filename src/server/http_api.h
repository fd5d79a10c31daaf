// The scoreboard's HTTP interface, JSON in and out:
//   POST /v1/scores {"player","leaderboard","score","replay"}: 201 with the rank once the
//     replay, played again, ends in a finished game with exactly that score; 422 with
//     the reason when it does not; 400 for a field that is not right; 503 when busy.
//   GET /v1/leaderboards/ID?limit=N: the best N (1..100, default 10).
//   GET /v1/leaderboards/ID/players/NAME: the player's best and rank, or 404.
//   GET /v1/health: the build the server plays.
#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace server {

class ReplayChecker;
class ScoreStore;

void addRoutes(httplib::Server& http, ScoreStore& store, ReplayChecker& checker, const std::string& build);

}  // namespace server
