#include "server/daily_routes.h"

#include <httplib.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "server/http_api.h"
#include "server/replay_check.h"
#include "server/score_store.h"
#include "server/validation.h"
#include "state/daily_run.h"

namespace server {

std::string dailyBoard(const std::string& date) { return "daily/" + date; }

namespace {

std::string dateFault(const std::string& date) {
  return isDailyDate(date) ? std::string() : "the date must be a calendar date written YYYY-MM-DD";
}

// A daily score counts only for that date's run, played on its seed, sent on its day.
void postDaily(const httplib::Request& req, httplib::Response& res, ScoreStore& store, ReplayChecker& checker,
               std::time_t now) {
  const std::string date = req.matches[1];
  if (std::string fault = dateFault(date); !fault.empty()) return refuse(res, 400, "bad request", fault);
  Submission s;
  if (std::string fault = readSubmission(req.body, s, false); !fault.empty())
    return refuse(res, 400, "bad request", fault);
  const std::time_t start = *utcMidnight(date);
  if (now < start || now >= start + 86400 + kDailyGraceSeconds)
    return refuse(res, 422, "not on its day",
                  "the daily run of " + date + " is taken on " + date + " (UTC) and for an hour after; it is now " +
                      utcDate(now));
  const std::optional<Verdict> verdict = playedToItsScore(res, checker, s);
  if (!verdict) return;
  if (verdict->daily != date || verdict->dailySeed != dailySeed(date))
    return refuse(res, 422, "not that day's run",
                  verdict->daily.empty() ? "the replay's game is not a daily run"
                                         : "the replay's game is the daily run of " + verdict->daily + " on seed " +
                                               std::to_string(verdict->dailySeed) + ", not " + date + "'s");
  storeScore(res, store, dailyBoard(date), date, s);
}

void sendReplay(httplib::Response& res, ScoreStore& store, const std::string& board, const std::string& player) {
  if (std::string fault = playerNameFault(player); !fault.empty()) return refuse(res, 400, "bad request", fault);
  std::string error;
  const auto replay = store.replayOf(board, player, error);
  if (!replay && !error.empty()) {
    std::fprintf(stderr, "brickfall-server: cannot read a replay: %s\n", error.c_str());
    return refuse(res, 503, "store unavailable", "the replay cannot be read; try again");
  }
  if (!replay) return refuse(res, 404, "no replay", player + " has no replay kept there");
  res.status = 200;
  res.set_content(*replay, "text/plain; charset=utf-8");
}

}  // namespace

void addDailyRoutes(httplib::Server& http, ScoreStore& store, ReplayChecker& checker,
                    const std::function<std::time_t()>& now) {
  http.Post(R"(/v1/daily/([^/]+))", [&store, &checker, now](const httplib::Request& req, httplib::Response& res) {
    postDaily(req, res, store, checker, now());
  });
  http.Get(R"(/v1/daily/([^/]+))", [&store](const httplib::Request& req, httplib::Response& res) {
    const std::string date = req.matches[1];
    if (std::string fault = dateFault(date); !fault.empty()) return refuse(res, 400, "bad request", fault);
    sendTop(req, res, store, dailyBoard(date), date);
  });
  http.Get(R"(/v1/daily/([^/]+)/players/([^/]+)/replay)",
           [&store](const httplib::Request& req, httplib::Response& res) {
             const std::string date = req.matches[1];
             if (std::string fault = dateFault(date); !fault.empty()) return refuse(res, 400, "bad request", fault);
             sendReplay(res, store, dailyBoard(date), req.matches[2]);
           });
  http.Get(R"(/v1/leaderboards/([^/]+)/players/([^/]+)/replay)",
           [&store](const httplib::Request& req, httplib::Response& res) {
             const std::string id = req.matches[1];
             if (std::string fault = leaderboardIdFault(id); !fault.empty())
               return refuse(res, 400, "bad request", fault);
             sendReplay(res, store, id, req.matches[2]);
           });
}

}  // namespace server
