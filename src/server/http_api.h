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

#include <string>
#include <vector>

#include "server/http_server.h"

namespace server {

class ReplayChecker;
class ScoreStore;

// `pageOrigins`: the origins of the pages that may call the server, or "*".
HttpRoutes scoreboardRoutes(ScoreStore& store, ReplayChecker& checker, const std::string& build,
                            const std::vector<std::string>& pageOrigins);

}  // namespace server
