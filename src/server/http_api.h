// The scoreboard's HTTP interface, JSON in and out:
//   POST /v1/scores {"player","leaderboard","score","replay","key","signature"}: 201 with
//     the rank once the replay, played again, ends in a finished game with exactly that
//     score; 422 with the reason when it does not; 400 for a field that is not right; 403
//     for a signature that is not the key's; 409 for a name another key holds or a replay
//     that counted already; 503 when busy, 500 when the check failed (both worth a retry).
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
// A path is split at '/' before its %-escapes are decoded, so "%2F" stays inside its
// segment (and is refused there as a leaderboard id or a name never holds it).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/http_server.h"
#include "server/replay_check.h"

namespace server {

class ScoreStore;

// What the routes share (the daily boards' too, daily_routes.h).
void reply(Response& res, int status, const nlohmann::json& body);
void refuse(Response& res, int status, const std::string& reason, const std::string& detail);
struct Submission {
  std::string player, leaderboard, replay;
  std::int64_t score = 0;
  std::string key, signature;  // the device's, in hex
  std::string sentPlayer;      // the name as the device signed it, before it is put in its one form
  std::string digest;          // the game's, by its commands (gameDigest)
};
// Reads a submission's fields ("leaderboard" only when `withLeaderboard`); the fault of
// the first one that is not right, or empty.
std::string readSubmission(const std::string& body, Submission& out, bool withLeaderboard);
// Whether the submission is signed by its key over `signedBoard`, its name as sent, its
// score and its replay, and may count: the name is not another key's and the game has
// not counted for another name. Answers the refusal when not.
bool signedAndFree(Response& res, ScoreStore& store, const std::string& signedBoard, Submission& s);
// Plays the replay; its verdict when it ends a finished game with the claimed score,
// or none after answering with the refusal.
std::optional<Verdict> playedToItsScore(Response& res, ReplayChecker& checker, const Submission& s);
// Claims the name and the game for the submission's key, keeps the score (and its
// replay, for watching) on `board` and answers 201 with the rank.
void storeScore(Response& res, ScoreStore& store, const std::string& board, const std::string& shownBoard,
                const Submission& s);
// Whether the path's `segments` are `words`, an empty word standing for any one segment.
bool pathIs(const std::vector<std::string>& segments, std::initializer_list<const char*> words);
// Answers with the board's best (`limit` rows, default 10).
void sendTop(const Request& req, Response& res, ScoreStore& store, const std::string& board,
             const std::string& shownBoard);

// `pageOrigins`: the origins of the pages that may call the server, or "*"; `now`: the
// server's clock (Unix seconds), which the daily boards read.
HttpRoutes scoreboardRoutes(ScoreStore& store, ReplayChecker& checker, const std::string& build,
                            const std::vector<std::string>& pageOrigins, std::function<std::time_t()> now);

}  // namespace server
