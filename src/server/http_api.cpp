/*
 * Turns parsed requests into scoreboard answers: route() splits the path, picks a handler by
 * method and segments, and the answer is written through reply() or refuse(). A posted score
 * passes readSubmission, signedAndFree, playedToItsScore and storeScore in that order, carried
 * along in one Submission, and the first refusal ends it. The reading handlers check the id or
 * name, ask the store and shape its rows as JSON. allowPage must run first, since preflight reads
 * the header it sets. No state is kept here between requests but what the handlers capture.
 */
#include "server/http_api.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/gameservices/score_signature.h"
#include "server/daily_routes.h"
#include "server/replay_check.h"
#include "server/score_store.h"
#include "server/server_log.h"
#include "server/validation.h"

namespace server {

using nlohmann::json;

namespace {

// Scores stay exact in every JSON reader.
constexpr std::int64_t kHighestScore = (std::int64_t{1} << 53) - 1;
constexpr int kDefaultRows = 10;

// Exactly `bytes` bytes in lower-case hex.
std::string hexFault(const std::string& text, std::size_t bytes) {
  // Refusing upper case gives a key one spelling, which mayCount needs, as it compares keys as
  // plain strings. A key of 32 bytes is 64 digits.
  if (text.size() != bytes * 2 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
    return "must be " + std::to_string(bytes * 2) + " lower-case hex digits";
  return {};
}

json rowJson(const RankedScore& row) { return {{"rank", row.rank}, {"player", row.player}, {"score", row.score}}; }

void storeFailed(Response& res, const std::string& error) {
  logLine("cannot use the store: " + error);
  refuse(res, 503, "store unavailable", "the score could not be stored; try again");
}

// Who may score under the name, and whether the game counted already: asked before the
// replay is played, so that a copy or a taken name costs no check, and asked again,
// claiming the name and the game, once it has passed.
bool mayCount(const Submission& s, bool claim, ScoreStore& store, Response& res) {
  std::string error;
  const auto holders = claim ? store.claim(s.player, s.key, s.digest, error) : store.holders(s.player, s.digest, error);
  if (!holders) {
    storeFailed(res, error);
    return false;
  }
  if (!holders->key.empty() && holders->key != s.key) {
    refuse(res, 409, "name taken", "the name " + s.player + " belongs to another device's key");
    return false;
  }
  // The same player may send the same game again. A submission whose claim was made but whose
  // score was not stored can thus be retried without a 409.
  if (!holders->player.empty() && holders->player != s.player) {
    refuse(res, 409, "replay already counted", "this game counts already, for " + holders->player);
    return false;
  }
  return true;
}

}  // namespace

void reply(Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void refuse(Response& res, int status, const std::string& reason, const std::string& detail) {
  reply(res, status, {{"reason", reason}, {"detail", detail}});
}

// Stops at the first fault, so `out` may be partly filled when the result is not empty; it is fit
// for use only after an empty one.
std::string readSubmission(const std::string& body, Submission& out, bool withLeaderboard) {
  // Parses without exceptions: broken JSON gives a discarded value, which is no object, so one
  // test refuses both it and a valid array or number.
  json doc = json::parse(body, nullptr, false);
  if (!doc.is_object()) return "the body is not a JSON object";
  auto text = [&](const char* field, std::string& into) -> std::string {
    const auto it = doc.find(field);
    if (it == doc.end() || !it->is_string()) return std::string("field '") + field + "' must be a string";
    into = std::move(it->get_ref<std::string&>());  // a replay is taken, not copied
    return {};
  };
  for (auto [field, into] :
       {std::pair{"player", &out.player}, std::pair{"leaderboard", &out.leaderboard}, std::pair{"replay", &out.replay}})
    if (std::string fault = withLeaderboard || into != &out.leaderboard ? text(field, *into) : std::string();
        !fault.empty())
      return fault;
  const auto score = doc.find("score");
  // 5.0 is refused, as the parser holds it as a float. A number above the signed range, such as
  // 2^64-1, is compared while still unsigned, since as a signed value it would read as -1. The
  // highest score taken is 2^53-1.
  if (score == doc.end() || !score->is_number_integer() ||
      (score->is_number_unsigned() && score->get<std::uint64_t>() > static_cast<std::uint64_t>(kHighestScore)) ||
      score->get<std::int64_t>() < 0 || score->get<std::int64_t>() > kHighestScore)
    return "field 'score' must be a whole number from 0 to " + std::to_string(kHighestScore);
  out.score = score->get<std::int64_t>();
  // Copied before the next line rewrites the name: the signature covers the name as sent, and
  // signedAndFree would refuse a good one if it were checked against a normalised form that
  // differs.
  out.sentPlayer = out.player;
  if (std::string fault = normalisePlayerName(out.player); !fault.empty()) return "field 'player': " + fault;
  if (withLeaderboard)
    if (std::string fault = leaderboardIdFault(out.leaderboard); !fault.empty()) return "field 'leaderboard': " + fault;
  if (!doc.contains("key") && !doc.contains("signature"))
    return "fields 'key' and 'signature': a score is signed by the device that sends it";
  for (auto [field, into] : {std::pair{"key", &out.key}, std::pair{"signature", &out.signature}})
    if (std::string fault = text(field, *into); !fault.empty()) return fault;
  if (std::string fault = hexFault(out.key, 32); !fault.empty()) return "field 'key': " + fault;
  if (std::string fault = hexFault(out.signature, 64); !fault.empty()) return "field 'signature': " + fault;
  return {};
}

bool signedAndFree(Response& res, ScoreStore& store, const std::string& signedBoard, Submission& s) {
  // The signed text is built afresh from the fields received, so a change to the board, the name,
  // the score or the replay makes the signature fail. The store is asked nothing until it holds.
  if (!gameservices::signatureHolds(
          s.key, s.signature,
          gameservices::signedScoreText(signedBoard, s.sentPlayer, s.score, gameservices::sha256Hex(s.replay)))) {
    refuse(res, 403, "bad signature", "the signature is not the key's for this score and replay");
    return false;
  }
  // storeScore needs this digest for its claim, so a submission must pass here before it goes
  // there. It is separate from the SHA-256 above, which covers the replay's text byte by byte.
  s.digest = gameDigest(s.replay);
  return mayCount(s, false, store, res);
}

std::optional<Verdict> playedToItsScore(Response& res, ReplayChecker& checker, const Submission& s) {
  std::optional<Verdict> verdict = checker.check(s.replay);
  // No verdict means that the checker took no more work, not that the replay is bad; the client is
  // told to wait 5 seconds.
  if (!verdict) {
    res.set_header("Retry-After", "5");
    refuse(res, 503, "busy", "too many replays wait to be checked; try again soon");
    return std::nullopt;
  }
  // Failed is the server's trouble, so its detail goes to the log only. The kinds under `default`
  // are laid to the replay and send their detail back.
  switch (verdict->kind) {
    case Verdict::Kind::Finished: break;
    case Verdict::Kind::Failed:
      logLine("a replay could not be checked: " + verdict->detail);
      refuse(res, 500, verdictReason(verdict->kind), "the server could not play the replay; try again later");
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

void storeScore(Response& res, ScoreStore& store, const std::string& board, const std::string& shownBoard,
                const Submission& s) {
  // Another request may have taken the name or the game while this replay was played, so the first
  // answer may be out of date and the claim must come before the score is written.
  if (!mayCount(s, true, store, res)) return;
  std::string error;
  const auto best = store.submit(board, s.player, s.score, error);
  if (!best) return storeFailed(res, error);
  // The score stands even when its replay cannot be kept for watching.
  if (!store.keepReplay(board, s.player, s.score, s.replay, error)) logLine("cannot keep a replay: " + error);
  // `score` is this game's, while `best` and `rank` are what the store returned and may be those
  // of an earlier game. `shownBoard` is the name told to the client, which may differ from the
  // store's `board`.
  reply(res, 201,
        {{"player", s.player},
         {"leaderboard", shownBoard},
         {"score", s.score},
         {"best", best->score},
         {"rank", best->rank}});
}

bool pathIs(const std::vector<std::string>& segments, std::initializer_list<const char*> words) {
  // The sizes are compared first because `std::equal` reads as many segments as there are words.
  // {"v1", "leaderboards", ""} matches /v1/leaderboards/abc, but an empty third segment too, so
  // the id is still to be checked.
  return segments.size() == words.size() &&
         std::equal(words.begin(), words.end(), segments.begin(), [](auto w, auto& s) { return *w == '\0' || s == w; });
}

void sendTop(const Request& req, Response& res, ScoreStore& store, const std::string& board,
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
    logLine("cannot read a leaderboard: " + error);
    return refuse(res, 503, "store unavailable", "the leaderboard cannot be read; try again");
  }
  // Made an array at once, so a board without rows is sent as [] and not as null.
  json scores = json::array();
  for (const auto& row : *rows) scores.push_back(rowJson(row));
  reply(res, 200, {{"leaderboard", shownBoard}, {"scores", scores}});
}

namespace {

void postScore(const Request& req, Response& res, ScoreStore& store, ReplayChecker& checker) {
  Submission s;
  if (std::string fault = readSubmission(req.body, s, true); !fault.empty())
    return refuse(res, 400, "bad request", fault);
  if (!signedAndFree(res, store, s.leaderboard, s)) return;
  if (playedToItsScore(res, checker, s)) storeScore(res, store, s.leaderboard, s.leaderboard, s);
}

void getTop(const Request& req, Response& res, ScoreStore& store) {
  const std::string id = req.matches[1];
  if (std::string fault = leaderboardIdFault(id); !fault.empty()) return refuse(res, 400, "bad request", fault);
  sendTop(req, res, store, id, id);
}

void getPlayer(const Request& req, Response& res, ScoreStore& store) {
  const std::string id = req.matches[1];
  std::string player = req.matches[2];
  if (std::string fault = leaderboardIdFault(id); !fault.empty()) return refuse(res, 400, "bad request", fault);
  if (std::string fault = normalisePlayerName(player); !fault.empty()) return refuse(res, 400, "bad request", fault);
  std::string error;
  const auto best = store.best(id, player, error);
  // No value has two meanings: with `error` set the store failed, without it the player has no
  // score here. `error` must start empty for this to work.
  if (!best && !error.empty()) {
    logLine("cannot read a leaderboard: " + error);
    return refuse(res, 503, "store unavailable", "the leaderboard cannot be read; try again");
  }
  if (!best) return refuse(res, 404, "no score", player + " has no score on " + id);
  json body = rowJson(*best);
  body["leaderboard"] = id;
  reply(res, 200, body);
}

// Whether a browser may show the answer to the page that asked.
void allowPage(const Request& req, Response& res, const std::vector<std::string>& pageOrigins) {
  if (std::find(pageOrigins.begin(), pageOrigins.end(), "*") != pageOrigins.end()) {
    res.set_header("Access-Control-Allow-Origin", "*");
    return;
  }
  // The answer depends on who asks, which caches between must know.
  res.set_header("Vary", "Origin");
  const std::string origin = req.get_header_value("Origin");
  // The match is exact, and only the asking origin is named, since the header holds a single one.
  // Without the header, the browser keeps the answer from the page.
  if (std::find(pageOrigins.begin(), pageOrigins.end(), origin) != pageOrigins.end())
    res.set_header("Access-Control-Allow-Origin", origin);
}

// The browser's preflight: may this page post JSON here? What the game's page needs,
// no more.
void preflight(const Request&, Response& res) {
  // Relies on allowPage having run for this answer: the missing header is the only sign that the
  // page is not allowed.
  if (!res.has_header("Access-Control-Allow-Origin"))
    return refuse(res, 403, "origin not allowed", "this server takes no requests from pages at that origin");
  res.status = 204;
  res.set_header("Access-Control-Allow-Methods", "GET, POST");
  res.set_header("Access-Control-Allow-Headers", "Content-Type");
  res.set_header("Access-Control-Max-Age", "600");
}

// The path's segments, each decoded on its own; false when an escape is broken.
bool pathSegments(const std::string& path, std::vector<std::string>& segments) {
  // /v1/scores gives "v1" and "scores"; /v1/scores/ gives a third, empty segment and so is not the
  // scores route.
  std::string_view rest(path);
  rest.remove_prefix(1);  // the reader takes only paths that start with '/'
  for (;;) {
    const std::size_t slash = rest.find('/');
    if (!percentDecode(rest.substr(0, slash), segments.emplace_back())) return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

// The words a refusal by the HTTP front gives as its reason.
const char* frontReason(int status) {
  switch (status) {
    case 404: return "not found";
    case 408: return "too slow";
    case 413:
    case 414:
    case 431: return "too large";
    case 500: return "server error";
    case 501:
    case 505: return "not supported";
    case 503: return "busy";
    default: return "bad request";
  }
}

void route(Request& req, Response& res, ScoreStore& store, ReplayChecker& checker, const std::string& build,
           const std::vector<std::string>& pageOrigins, const std::function<std::time_t()>& now) {
  // Before any route, so that every answer, a refusal or an error too, reaches the page.
  allowPage(req, res, pageOrigins);
  // Handlers read these by position: the whole path at 0, then the id, then the player. They must
  // be pushed in that order.
  std::vector<std::string>& m = req.matches;
  m.push_back(req.path);
  std::vector<std::string> segments;
  if (!pathSegments(req.path, segments)) return refuse(res, 400, "bad request", "the path holds a broken %-escape");
  const auto is = [&](std::initializer_list<const char*> words) { return pathIs(segments, words); };
  if (req.method == "OPTIONS" && !segments.empty() && segments[0] == "v1") return preflight(req, res);
  if (req.method == "POST" && is({"v1", "scores"})) return postScore(req, res, store, checker);
  if (req.method == "GET" && is({"v1", "health"})) return reply(res, 200, {{"build", build}});
  if (req.method == "GET" && is({"v1", "leaderboards", ""})) {
    m.push_back(segments[2]);
    return getTop(req, res, store);
  }
  if (req.method == "GET" && is({"v1", "leaderboards", "", "players", ""})) {
    m.push_back(segments[2]);
    m.push_back(segments[4]);
    return getPlayer(req, res, store);
  }
  if (routeDaily(req, res, segments, store, checker, now)) return;
  refuse(res, 404, "not found", "");
}

}  // namespace

HttpRoutes scoreboardRoutes(ScoreStore& store, ReplayChecker& checker, const std::string& build,
                            const std::vector<std::string>& pageOrigins, std::function<std::time_t()> now) {
  // Both handlers hold copies of the origins, and the first also of the build and the clock. The
  // store and the checker are held by reference and must outlive the returned routes.
  return {
      [&store, &checker, build, pageOrigins, now = std::move(now)](Request& req, Response& res) {
        route(req, res, store, checker, build, pageOrigins, now);
      },
      [pageOrigins](const Request& req, Response& res, const std::string& detail) {
        // Such a refusal does not pass through route(), and without this call the page could not
        // read why it was refused. The status is expected in `res` already.
        allowPage(req, res, pageOrigins);
        refuse(res, res.status, frontReason(res.status), detail);
      },
  };
}

}  // namespace server
