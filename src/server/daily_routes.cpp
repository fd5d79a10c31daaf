/*
 * Answers the requests for a day's run, and for the replays kept on daily and ordinary
 * leaderboards. routeDaily matches the method and path and returns false when none fits, leaving
 * the response untouched. A posted score passes the date, body, time window, signature and replay
 * checks in that order, and is stored only after the last. A check that fails writes its refusal
 * into the response, and the handler then just returns.
 */
#include "server/daily_routes.h"

#include <nlohmann/json.hpp>

#include "server/http_api.h"
#include "server/replay_check.h"
#include "server/score_store.h"
#include "server/server_log.h"
#include "server/validation.h"
#include "state/daily_run.h"

namespace server {

std::string dailyBoard(const std::string& date) { return "daily/" + date; }

namespace {

std::string dateFault(const std::string& date) {
  return isDailyDate(date) ? std::string() : "the date must be a calendar date written YYYY-MM-DD";
}

// A daily score counts only for that date's run, played on its seed, sent on its day;
// it is signed, bound to its name and counted once as every score is.
void postDaily(const Request& req, Response& res, const std::string& date, ScoreStore& store, ReplayChecker& checker,
               std::time_t now) {
  if (std::string fault = dateFault(date); !fault.empty()) return refuse(res, 400, "bad request", fault);
  Submission s;
  if (std::string fault = readSubmission(req.body, s, false); !fault.empty())
    return refuse(res, 400, "bad request", fault);
  // The date has passed dateFault, which is what the unchecked dereference relies on. The window
  // includes its first second and excludes its end: with a grace of 3600, the last second taken is
  // start + 89999.
  const std::time_t start = *utcMidnight(date);
  if (now < start || now >= start + 86400 + kDailyGraceSeconds)
    return refuse(res, 422, "not on its day",
                  "the daily run of " + date + " is taken on " + date + " (UTC) and for an hour after; it is now " +
                      utcDate(now));
  // Comes before the replay is checked, so a submission refused here never reaches the checker.
  if (!signedAndFree(res, store, dailyBoardId(date), s)) return;
  const std::optional<Verdict> verdict = playedToItsScore(res, checker, s);
  if (!verdict) return;
  // Date and seed must both match: a replay that names the right day but was played on another
  // seed is refused.
  if (verdict->daily != date || verdict->dailySeed != dailySeed(date))
    return refuse(res, 422, "not that day's run",
                  verdict->daily.empty() ? "the replay's game is not a daily run"
                                         : "the replay's game is the daily run of " + verdict->daily + " on seed " +
                                               std::to_string(verdict->dailySeed) + ", not " + date + "'s");
  storeScore(res, store, dailyBoard(date), date, s);
}

// `player` is a copy because the name is normalised in place before the look-up.
void sendReplay(Response& res, ScoreStore& store, const std::string& board, std::string player) {
  if (std::string fault = normalisePlayerName(player); !fault.empty()) return refuse(res, 400, "bad request", fault);
  std::string error;
  const auto replay = store.replayOf(board, player, error);
  // An empty result has two meanings: with an error text the store failed, a 503 whose detail goes
  // to the log only; without one there is no replay, a 404.
  if (!replay && !error.empty()) {
    logLine("cannot read a replay: " + error);
    return refuse(res, 503, "store unavailable", "the replay cannot be read; try again");
  }
  if (!replay) return refuse(res, 404, "no replay", player + " has no replay kept there");
  res.status = 200;
  res.set_content(*replay, "text/plain; charset=utf-8");
}

}  // namespace

bool routeDaily(const Request& req, Response& res, const std::vector<std::string>& segments, ScoreStore& store,
                ReplayChecker& checker, const std::function<std::time_t()>& now) {
  const auto is = [&](std::initializer_list<const char*> words) { return pathIs(segments, words); };
  const bool board = is({"v1", "daily", ""});
  if (req.method == "POST" && board) {
    postDaily(req, res, segments[2], store, checker, now());
  } else if (req.method == "GET" && board) {
    if (std::string fault = dateFault(segments[2]); !fault.empty()) {
      refuse(res, 400, "bad request", fault);
    } else {
      sendTop(req, res, store, dailyBoard(segments[2]), segments[2]);
    }
  } else if (req.method == "GET" && is({"v1", "daily", "", "players", "", "replay"})) {
    if (std::string fault = dateFault(segments[2]); !fault.empty()) {
      refuse(res, 400, "bad request", fault);
    } else {
      sendReplay(res, store, dailyBoard(segments[2]), segments[4]);
    }
  } else if (req.method == "GET" && is({"v1", "leaderboards", "", "players", "", "replay"})) {
    if (std::string fault = leaderboardIdFault(segments[2]); !fault.empty()) {
      refuse(res, 400, "bad request", fault);
    } else {
      sendReplay(res, store, segments[2], segments[4]);
    }
  } else {
    return false;
  }
  // A refusal counts as answered too.
  return true;
}

}  // namespace server
