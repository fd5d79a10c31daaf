// The scoreboard's HTTP interface, JSON in and out:
//   POST /v1/scores {"player","leaderboard","score","replay"}: 201 with the rank once the
//     replay, played again, ends in a finished game with exactly that score; 422 with
//     the reason when it does not; 400 for a field that is not right; 503 when busy.
//   GET /v1/leaderboards/ID?limit=N: the best N (1..100, default 10).
//   GET /v1/leaderboards/ID/players/NAME: the player's best and rank, or 404.
//   GET /v1/health: the build the server plays.
//   OPTIONS /v1/...: a browser's preflight; 204 for a page the server allows, 403 for another.
// A game page in a browser comes from another origin than the server, so the browser
// asks first (an OPTIONS preflight) and shows the page an answer only when the server
// names the page's origin in Access-Control-Allow-Origin. The server allows the pages
// it was told of ("*": any page), for GET and POST with a JSON body, and never with
// credentials: it has no cookies or logins, so a page learns nothing through it that
// any HTTP client could not, and every score is checked by its replay anyway.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/replay_check.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace server {

class ScoreStore;

// What the routes share (the daily boards' too, daily_routes.h).
void reply(httplib::Response& res, int status, const nlohmann::json& body);
void refuse(httplib::Response& res, int status, const std::string& reason, const std::string& detail);
struct Submission {
  std::string player, leaderboard, replay;
  std::int64_t score = 0;
};
// Reads a submission's fields ("leaderboard" only when `withLeaderboard`); the fault of
// the first one that is not right, or empty.
std::string readSubmission(const std::string& body, Submission& out, bool withLeaderboard);
// Plays the replay; its verdict when it ends a finished game with the claimed score,
// or none after answering with the refusal.
std::optional<Verdict> playedToItsScore(httplib::Response& res, ReplayChecker& checker, const Submission& s);
// Keeps the score (and its replay, for watching) on `board` and answers 201 with the rank.
void storeScore(httplib::Response& res, ScoreStore& store, const std::string& board, const std::string& shownBoard,
                const Submission& s);
// Answers with the board's best (`limit` rows, default 10).
void sendTop(const httplib::Request& req, httplib::Response& res, ScoreStore& store, const std::string& board,
             const std::string& shownBoard);

// `pageOrigins`: the origins of the pages that may call the server, or "*".
void addRoutes(httplib::Server& http, ScoreStore& store, ReplayChecker& checker, const std::string& build,
               const std::vector<std::string>& pageOrigins);

}  // namespace server
