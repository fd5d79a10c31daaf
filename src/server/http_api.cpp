#include "server/http_api.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "server/replay_check.h"
#include "server/score_store.h"
#include "server/validation.h"

namespace server {

using nlohmann::json;

void reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& reason, const std::string& detail) {
  reply(res, status, {{"reason", reason}, {"detail", detail}});
}

namespace {

// Scores stay exact in every JSON reader.
constexpr std::int64_t kHighestScore = (std::int64_t{1} << 53) - 1;
constexpr int kDefaultRows = 10;

json rowJson(const RankedScore& row) { return {{"rank", row.rank}, {"player", row.player}, {"score", row.score}}; }

}  // namespace

std::string readSubmission(const std::string& body, Submission& out, bool withLeaderboard) {
  const json doc = json::parse(body, nullptr, false);
  if (!doc.is_object()) return "the body is not a JSON object";
  auto text = [&](const char* field, std::string& into) -> std::string {
    const auto it = doc.find(field);
    if (it == doc.end() || !it->is_string()) return std::string("field '") + field + "' must be a string";
    into = it->get<std::string>();
    return {};
  };
  for (auto [field, into] :
       {std::pair{"player", &out.player}, std::pair{"leaderboard", &out.leaderboard}, std::pair{"replay", &out.replay}})
    if (std::string fault = withLeaderboard || into != &out.leaderboard ? text(field, *into) : std::string();
        !fault.empty())
      return fault;
  const auto score = doc.find("score");
  if (score == doc.end() || !score->is_number_integer() ||
      (score->is_number_unsigned() && score->get<std::uint64_t>() > static_cast<std::uint64_t>(kHighestScore)) ||
      score->get<std::int64_t>() < 0 || score->get<std::int64_t>() > kHighestScore)
    return "field 'score' must be a whole number from 0 to " + std::to_string(kHighestScore);
  out.score = score->get<std::int64_t>();
  if (std::string fault = playerNameFault(out.player); !fault.empty()) return "field 'player': " + fault;
  if (withLeaderboard)
    if (std::string fault = leaderboardIdFault(out.leaderboard); !fault.empty()) return "field 'leaderboard': " + fault;
  return {};
}

std::optional<Verdict> playedToItsScore(httplib::Response& res, ReplayChecker& checker, const Submission& s) {
  std::optional<Verdict> verdict = checker.check(s.replay);
  if (!verdict) {
    res.set_header("Retry-After", "5");
    refuse(res, 503, "busy", "too many replays wait to be checked; try again soon");
    return std::nullopt;
  }
  switch (verdict->kind) {
    case Verdict::Kind::Finished: break;
    case Verdict::Kind::Failed:
      std::fprintf(stderr, "brickfall-server: a replay could not be checked: %s\n", verdict->detail.c_str());
      refuse(res, 500, verdictReason(verdict->kind), "the server could not play the replay");
      return std::nullopt;
    default: refuse(res, 422, verdictReason(verdict->kind), verdict->detail); return std::nullopt;
  }
  if (verdict->score != s.score) {
    refuse(res, 422, "score mismatch",
           "the replay ends with " + std::to_string(verdict->score) + ", the claim is " + std::to_string(s.score));
    return std::nullopt;
  }
  return verdict;
}

void storeScore(httplib::Response& res, ScoreStore& store, const std::string& board, const std::string& shownBoard,
                const Submission& s) {
  std::string error;
  const auto best = store.submit(board, s.player, s.score, error);
  if (!best) {
    std::fprintf(stderr, "brickfall-server: cannot store a score: %s\n", error.c_str());
    return refuse(res, 503, "store unavailable", "the score could not be stored; try again");
  }
  // The score stands even when its replay cannot be kept for watching.
  if (!store.keepReplay(board, s.player, s.score, s.replay, error))
    std::fprintf(stderr, "brickfall-server: cannot keep a replay: %s\n", error.c_str());
  reply(res, 201,
        {{"player", s.player},
         {"leaderboard", shownBoard},
         {"score", s.score},
         {"best", best->score},
         {"rank", best->rank}});
}

void sendTop(const httplib::Request& req, httplib::Response& res, ScoreStore& store, const std::string& board,
             const std::string& shownBoard) {
  int limit = kDefaultRows;
  if (req.has_param("limit")) {
    const std::string text = req.get_param_value("limit");
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size() || limit < 1 || limit > kMostRows)
      return refuse(res, 400, "bad request", "limit must be a whole number from 1 to " + std::to_string(kMostRows));
  }
  std::string error;
  const auto rows = store.top(board, limit, error);
  if (!rows) {
    std::fprintf(stderr, "brickfall-server: cannot read a leaderboard: %s\n", error.c_str());
    return refuse(res, 503, "store unavailable", "the leaderboard cannot be read; try again");
  }
  json scores = json::array();
  for (const auto& row : *rows) scores.push_back(rowJson(row));
  reply(res, 200, {{"leaderboard", shownBoard}, {"scores", scores}});
}

namespace {

void postScore(const httplib::Request& req, httplib::Response& res, ScoreStore& store, ReplayChecker& checker) {
  Submission s;
  if (std::string fault = readSubmission(req.body, s, true); !fault.empty())
    return refuse(res, 400, "bad request", fault);
  if (playedToItsScore(res, checker, s)) storeScore(res, store, s.leaderboard, s.leaderboard, s);
}

void getTop(const httplib::Request& req, httplib::Response& res, ScoreStore& store) {
  const std::string id = req.matches[1];
  if (std::string fault = leaderboardIdFault(id); !fault.empty()) return refuse(res, 400, "bad request", fault);
  sendTop(req, res, store, id, id);
}

void getPlayer(const httplib::Request& req, httplib::Response& res, ScoreStore& store) {
  const std::string id = req.matches[1], player = req.matches[2];
  if (std::string fault = leaderboardIdFault(id); !fault.empty()) return refuse(res, 400, "bad request", fault);
  if (std::string fault = playerNameFault(player); !fault.empty()) return refuse(res, 400, "bad request", fault);
  std::string error;
  const auto best = store.best(id, player, error);
  if (!best && !error.empty()) {
    std::fprintf(stderr, "brickfall-server: cannot read a leaderboard: %s\n", error.c_str());
    return refuse(res, 503, "store unavailable", "the leaderboard cannot be read; try again");
  }
  if (!best) return refuse(res, 404, "no score", player + " has no score on " + id);
  json body = rowJson(*best);
  body["leaderboard"] = id;
  reply(res, 200, body);
}

// Whether a browser may show the answer to the page that asked.
void allowPage(const httplib::Request& req, httplib::Response& res, const std::vector<std::string>& pageOrigins) {
  if (std::find(pageOrigins.begin(), pageOrigins.end(), "*") != pageOrigins.end()) {
    res.set_header("Access-Control-Allow-Origin", "*");
    return;
  }
  // The answer depends on who asks, which caches between must know.
  res.set_header("Vary", "Origin");
  const std::string origin = req.get_header_value("Origin");
  if (std::find(pageOrigins.begin(), pageOrigins.end(), origin) != pageOrigins.end())
    res.set_header("Access-Control-Allow-Origin", origin);
}

// The browser's preflight: may this page post JSON here? What the game's page needs,
// no more.
void preflight(const httplib::Request&, httplib::Response& res) {
  if (!res.has_header("Access-Control-Allow-Origin"))
    return refuse(res, 403, "origin not allowed", "this server takes no requests from pages at that origin");
  res.status = 204;
  res.set_header("Access-Control-Allow-Methods", "GET, POST");
  res.set_header("Access-Control-Allow-Headers", "Content-Type");
  res.set_header("Access-Control-Max-Age", "600");
}

}  // namespace

void addRoutes(httplib::Server& http, ScoreStore& store, ReplayChecker& checker, const std::string& build,
               const std::vector<std::string>& pageOrigins) {
  // Before any route, so that every answer, a refusal or an error too, reaches the page.
  http.set_pre_routing_handler([pageOrigins](const httplib::Request& req, httplib::Response& res) {
    allowPage(req, res, pageOrigins);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.Options(R"(/v1/.*)", preflight);
  http.Post("/v1/scores", [&store, &checker](const httplib::Request& req, httplib::Response& res) {
    postScore(req, res, store, checker);
  });
  http.Get(R"(/v1/leaderboards/([^/]+))",
           [&store](const httplib::Request& req, httplib::Response& res) { getTop(req, res, store); });
  http.Get(R"(/v1/leaderboards/([^/]+)/players/([^/]+))",
           [&store](const httplib::Request& req, httplib::Response& res) { getPlayer(req, res, store); });
  http.Get("/v1/health", [build](const httplib::Request&, httplib::Response& res) {
    reply(res, 200, {{"build", build}});
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    const char* reason = res.status == 413 ? "too large" : res.status == 404 ? "not found" : "bad request";
    refuse(res, res.status, reason, res.status == 413 ? "the request body is larger than the server takes" : "");
  });
}

}  // namespace server
