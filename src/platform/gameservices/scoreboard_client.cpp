#include "platform/gameservices/scoreboard_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/gameservices/score_signature.h"

namespace gameservices {

namespace fs = std::filesystem;

namespace {

// Written whole or not at all: a temporary file, synced, renamed into place.
bool writeDurably(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool ok = written == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  std::error_code ec;
  if (ok) fs::rename(temporary, path, ec);
  if (!ok || ec) fs::remove(temporary, ec);
  return ok && !ec;
}

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The address without any user name or password, for the log.
std::string shownUrl(const std::string& url) {
  const auto scheme = url.find("://");
  const auto at = url.find('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme) return url;
  return url.substr(0, scheme + 3) + url.substr(at + 1);
}

// Digits and dashes as YYYY-MM-DD: nothing of a date read from a file can change the
// address it goes into.
bool dailyDateShape(const std::string& date) {
  if (date.size() != 10) return false;
  for (std::size_t i = 0; i < date.size(); ++i)
    if ((i == 4 || i == 7) ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
  return true;
}

// `text` as one segment of a path: every byte but letters, digits and "-._~" escaped, so
// that a player's name from the server is a name in the address and nothing more.
std::string pathSegment(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((std::isalnum(byte) && byte < 0x80) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

// The rows of a board as the server answered them; none when the answer is not a board.
std::optional<std::vector<ServedRow>> boardRows(const std::string& body, const std::string& boardUrl) {
  const auto answer = nlohmann::json::parse(body, nullptr, false);
  const auto scores = answer.is_object() ? answer.find("scores") : answer.end();
  if (!answer.is_object() || scores == answer.end() || !scores->is_array()) return std::nullopt;
  std::vector<ServedRow> rows;
  for (const auto& score : *scores) {
    if (!score.is_object() || !score.contains("rank") || !score["rank"].is_number_integer() ||
        !score.contains("player") || !score["player"].is_string() || !score.contains("score") ||
        !score["score"].is_number_integer())
      return std::nullopt;
    const std::string player = score["player"].get<std::string>();
    rows.push_back({score["rank"].get<int>(), player, score["score"].get<std::int64_t>(),
                    boardUrl + "/players/" + pathSegment(player) + "/replay"});
  }
  return rows;
}

}  // namespace

// One round of sending. The frame loop and the background work hand it to each other,
// so one of them at a time touches it.
struct ScoreboardClient::Round {
  struct Unwritten {
    std::string name;
    std::shared_ptr<const ScoreReport> report;
  };
  fs::path dir;
  fs::path keyFile;
  std::string shownUrl;
  std::vector<Unwritten> unwritten;
  std::vector<fs::path> waiting;     // the outbox's reports, oldest first
  std::size_t next = 0;              // the one being sent
  std::string body;                  // its text
  std::string path;                  // where it goes: "v1/scores", or its date's daily board
  std::string what;                  // what it is, for the log
  std::vector<std::string> taken;    // one line per score the server took
  std::vector<std::string> refused;  // one line per score it refused
  std::string problem;               // why the rest still waits
  bool stopped = false;              // the server could not be reached
  std::optional<DeviceKey> key;

  bool done() const { return stopped || next == waiting.size(); }

  // Background work: writes the unwritten reports into the outbox, finds every report
  // waiting there and reads the first.
  void openOutbox() {
    std::error_code ec;
    fs::create_directories(dir, ec);
    for (const Unwritten& u : unwritten) {
      nlohmann::json body{{"player", u.report->player},
                          {"leaderboard", u.report->leaderboard},
                          {"score", u.report->score},
                          {"replay", u.report->replay}};
      if (!u.report->daily.empty()) body["daily"] = u.report->daily;
      if (!writeDurably(dir / u.name, body.dump())) problem = "cannot write the report into " + dir.string();
    }
    for (const auto& entry : fs::directory_iterator(dir, ec))
      if (entry.is_regular_file() && entry.path().extension() == ".json") waiting.push_back(entry.path());
    std::sort(waiting.begin(), waiting.end());
    // Without its key the device cannot sign, and every report waits until it can.
    std::string keyProblem;
    key = DeviceKey::loadOrCreate(keyFile.string(), keyProblem);
    if (!key && !waiting.empty()) {
      problem = keyProblem;
      stopped = true;
      return;
    }
    readNext();
  }

  // Background work: reads the next report to send.
  void readNext() {
    if (done()) return;
    body = readWhole(waiting[next]);
    auto report = nlohmann::json::parse(body, nullptr, false);
    what = report.is_object() && report.contains("score") ? "the score " + report["score"].dump()
                                                          : "the report " + waiting[next].filename().string();
    path = "v1/scores";
    if (report.is_object() && report.contains("daily") && report["daily"].is_string() &&
        dailyDateShape(report["daily"].get<std::string>()))
      path = "v1/daily/" + report["daily"].get<std::string>();
    sign(report);
  }

  // Background work: the report with the device's key and its signature; one that is
  // not a report goes as it is, for the server to refuse.
  void sign(nlohmann::json& report) {
    const auto text = [&report](const char* field) {
      const auto it = report.find(field);
      return it != report.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const std::string *leaderboard = text("leaderboard"), *player = text("player"), *replay = text("replay");
    const auto score = report.find("score");
    if (!leaderboard || !player || !replay || score == report.end() || !score->is_number_integer()) return;
    const std::string signature =
        key->signHex(signedScoreText(*leaderboard, *player, score->get<std::int64_t>(), sha256Hex(*replay)));
    report["key"] = key->publicKeyHex();
    report["signature"] = signature;
    body = report.dump();
  }

  // Background work: what the server said of the report just sent. A score it took
  // leaves the outbox; one it refused, and would refuse again, is moved aside, where
  // the player can still find it; with no answer the round stops and the rest waits.
  void file(const ScoreboardAnswer& answer) {
    const fs::path& sent = waiting[next];
    const auto reply = nlohmann::json::parse(answer.body, nullptr, false);
    std::error_code ec;
    if (answer.status == 201) {
      taken.push_back(what + " is on the scoreboard" +
                      (reply.is_object() && reply.contains("rank") ? ", rank " + reply["rank"].dump() : std::string()));
      fs::remove(sent, ec);
    } else if (answer.status >= 400 && answer.status < 500 && answer.status != 408 && answer.status != 429) {
      const std::string reason = reply.is_object() && reply.contains("reason") && reply["reason"].is_string()
                                     ? reply["reason"].get<std::string>()
                                     : "status " + std::to_string(answer.status);
      refused.push_back(what + " was refused: " + reason);
      fs::create_directories(dir / "refused", ec);
      fs::rename(sent, dir / "refused" / sent.filename(), ec);
    } else {
      problem = "cannot reach the scoreboard at " + shownUrl + ": " +
                (answer.status ? "status " + std::to_string(answer.status) : answer.error);
      stopped = true;
      return;
    }
    ++next;
    readNext();
  }
};

ScoreboardClient::ScoreboardClient(ScoreboardConfig config, engine::MainThreadQueue& mainThread,
                                   std::function<double()> gameTime, engine::Log& log)
    : config_(std::move(config)),
      base_(config_.url + (config_.url.ends_with('/') ? "" : "/")),
      mainThread_(mainThread),
      gameTime_(std::move(gameTime)),
      log_(log) {
  prepareScoreboardTransport();
  trySending(nullptr);  // what an earlier run left waiting
}

ScoreboardClient::~ScoreboardClient() = default;

void ScoreboardClient::submit(ScoreReport report) {
  trySending(std::make_shared<const ScoreReport>(std::move(report)));
}

void ScoreboardClient::readBoard(const std::string& leaderboardId, const std::string& daily, int limit,
                                 std::function<void(ServedBoard)> done) {
  if (!daily.empty() && !dailyDateShape(daily)) {
    mainThread_.post(gameTime_(), [alive = std::weak_ptr<const bool>(alive_), daily, done = std::move(done)] {
      if (!alive.expired()) done({{}, "No board for " + daily});
    });
    return;
  }
  const std::string board =
      base_ + (daily.empty() ? "v1/leaderboards/" + pathSegment(leaderboardId) : "v1/daily/" + daily);
  getFromScoreboard(
      mainThread_, gameTime_(), board + "?limit=" + std::to_string(limit),
      [this, alive = std::weak_ptr<const bool>(alive_), board, done = std::move(done)](const ScoreboardAnswer& answer) {
        if (alive.expired()) return;
        const std::string where = "scoreboard: cannot read the board at " + shownUrl(board) + ": ";
        if (answer.status == 0) {
          log_.warning(where + answer.error);
          return done({{}, "Cannot reach the scoreboard"});
        }
        if (answer.status != 200) {
          log_.warning(where + "status " + std::to_string(answer.status));
          return done({{}, "Scoreboard error (status " + std::to_string(answer.status) + ")"});
        }
        auto rows = boardRows(answer.body, board);
        if (!rows) {
          log_.warning(where + "the answer is not a board");
          return done({{}, "Bad answer from the scoreboard"});
        }
        done({std::move(*rows), {}});
      });
}

void ScoreboardClient::trySending(std::shared_ptr<const ScoreReport> report) {
  if (report) unwritten_.push_back(std::move(report));
  if (!sending_) startRound();
}

void ScoreboardClient::startRound() {
  sending_ = true;
  auto round = std::make_shared<Round>();
  round->dir = config_.outboxDir;
  round->keyFile = config_.keyFile;
  round->shownUrl = shownUrl(config_.url);
  const auto stamp =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  for (auto& report : std::exchange(unwritten_, {}))
    round->unwritten.push_back(
        {std::to_string(stamp) + "-" + std::to_string(::getpid()) + "-" + std::to_string(written_++) + ".json",
         std::move(report)});
  afterWork([round] { round->openOutbox(); }, [this, round] { sendNext(round); });
}

void ScoreboardClient::sendNext(const std::shared_ptr<Round>& round) {
  if (round->done()) return endRound(*round);
  postToScoreboard(mainThread_, gameTime_(), base_ + round->path, std::move(round->body),
                   [this, alive = std::weak_ptr<const bool>(alive_), round](ScoreboardAnswer answer) {
                     if (!alive.expired()) answered(round, std::move(answer));
                   });
}

void ScoreboardClient::answered(const std::shared_ptr<Round>& round, ScoreboardAnswer answer) {
  afterWork([round, answer = std::move(answer)] { round->file(answer); }, [this, round] { sendNext(round); });
}

void ScoreboardClient::afterWork(std::function<void()> work, std::function<void()> step) {
  mainThread_.postAfterWork(
      gameTime_(), std::move(work),
      [alive = std::weak_ptr<const bool>(alive_), step = std::move(step)] {
        if (!alive.expired()) step();
      },
      engine::MainThreadQueue::Lane::Private);
}

void ScoreboardClient::endRound(const Round& round) {
  sending_ = false;
  for (const std::string& line : round.taken) log_.info("scoreboard: " + line);
  for (const std::string& line : round.refused) log_.warning("scoreboard: " + line);
  const std::size_t waiting = round.waiting.size() - round.next;
  if (!round.problem.empty() && waiting == 0) log_.warning("scoreboard: " + round.problem);
  if (!round.problem.empty() && waiting > 0) {
    log_.info("scoreboard: " + round.problem + "; " + std::to_string(waiting) + " report(s) wait in the outbox");
    if (!retryPlanned_) {
      retryPlanned_ = true;
      mainThread_.post(gameTime_() + config_.retrySeconds, [this, alive = std::weak_ptr<const bool>(alive_)] {
        if (alive.expired()) return;
        retryPlanned_ = false;
        trySending(nullptr);
      });
    }
  }
  // Reports submitted during the round.
  if (!unwritten_.empty()) startRound();
}

}  // namespace gameservices
