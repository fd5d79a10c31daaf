#include "platform/gameservices/scoreboard_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/gameservices/scoreboard_transport.h"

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

}  // namespace

// The folder of waiting reports, shared with the background work.
struct ScoreboardClient::Outbox {
  explicit Outbox(std::string dir) : dir(std::move(dir)) {}
  const fs::path dir;
  std::mutex mutex;  // one round at a time
  std::atomic<unsigned> written{0};
};

// What a round of sending found, handed to the frame loop.
struct ScoreboardClient::Round {
  std::vector<std::string> taken;    // one line per score the server took
  std::vector<std::string> refused;  // one line per score it refused
  std::string problem;               // why the rest still waits
  std::size_t waiting = 0;
};

ScoreboardClient::ScoreboardClient(ScoreboardConfig config, engine::MainThreadQueue& mainThread,
                                   std::function<double()> gameTime, engine::Log& log)
    : config_(std::move(config)),
      mainThread_(mainThread),
      gameTime_(std::move(gameTime)),
      log_(log),
      outbox_(std::make_shared<Outbox>(config_.outboxDir)) {
  prepareScoreboardTransport();
  trySending(nullptr);  // what an earlier run left waiting
}

ScoreboardClient::~ScoreboardClient() = default;

void ScoreboardClient::submit(ScoreReport report) {
  trySending(std::make_shared<const ScoreReport>(std::move(report)));
}

void ScoreboardClient::trySending(std::shared_ptr<const ScoreReport> report) {
  auto round = std::make_shared<Round>();
  const std::string endpoint = config_.url + (config_.url.ends_with('/') ? "" : "/") + "v1/scores";
  mainThread_.postAfterWork(
      gameTime_(),
      [outbox = outbox_, report = std::move(report), round, endpoint, shown = shownUrl(config_.url)] {
        std::lock_guard lock(outbox->mutex);
        std::error_code ec;
        fs::create_directories(outbox->dir, ec);
        if (report) {
          const nlohmann::json body{{"player", report->player},
                                    {"leaderboard", report->leaderboard},
                                    {"score", report->score},
                                    {"replay", report->replay}};
          const auto stamp =
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
          const std::string name = std::to_string(stamp) + "-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(outbox->written++) + ".json";
          if (!writeDurably(outbox->dir / name, body.dump())) {
            round->problem = "cannot write the report into " + outbox->dir.string();
          }
        }
        std::vector<fs::path> waiting;
        for (const auto& entry : fs::directory_iterator(outbox->dir, ec))
          if (entry.is_regular_file() && entry.path().extension() == ".json") waiting.push_back(entry.path());
        std::sort(waiting.begin(), waiting.end());
        std::size_t sent = 0;
        for (; sent < waiting.size(); ++sent) {
          const fs::path& file = waiting[sent];
          const std::string body = readWhole(file);
          const auto sentReport = nlohmann::json::parse(body, nullptr, false);
          const std::string what = sentReport.is_object() && sentReport.contains("score")
                                       ? "the score " + sentReport["score"].dump()
                                       : "the report " + file.filename().string();
          const ScoreboardAnswer answer = postToScoreboard(endpoint, body);
          const auto reply = nlohmann::json::parse(answer.body, nullptr, false);
          if (answer.status == 201) {
            round->taken.push_back(
                what + " is on the scoreboard" +
                (reply.is_object() && reply.contains("rank") ? ", rank " + reply["rank"].dump() : std::string()));
            fs::remove(file, ec);
          } else if (answer.status >= 400 && answer.status < 500 && answer.status != 408 && answer.status != 429) {
            // It would be refused again: moved aside, where the player can still find it.
            const std::string reason = reply.is_object() && reply.contains("reason") && reply["reason"].is_string()
                                           ? reply["reason"].get<std::string>()
                                           : "status " + std::to_string(answer.status);
            round->refused.push_back(what + " was refused: " + reason);
            fs::create_directories(outbox->dir / "refused", ec);
            fs::rename(file, outbox->dir / "refused" / file.filename(), ec);
          } else {
            round->problem = "cannot reach the scoreboard at " + shown + ": " +
                             (answer.status ? "status " + std::to_string(answer.status) : answer.error);
            break;
          }
        }
        round->waiting = waiting.size() - sent;
      },
      [this, alive = std::weak_ptr<const bool>(alive_), round] {
        if (!alive.expired()) heard(*round);
      },
      engine::MainThreadQueue::Lane::Private);
}

void ScoreboardClient::heard(const Round& round) {
  for (const std::string& line : round.taken) log_.info("scoreboard: " + line);
  for (const std::string& line : round.refused) log_.warning("scoreboard: " + line);
  if (round.problem.empty()) return;
  if (round.waiting == 0) {
    log_.warning("scoreboard: " + round.problem);
    return;
  }
  log_.info("scoreboard: " + round.problem + "; " + std::to_string(round.waiting) + " report(s) wait in the outbox");
  if (retryPlanned_) return;
  retryPlanned_ = true;
  mainThread_.post(gameTime_() + config_.retrySeconds, [this, alive = std::weak_ptr<const bool>(alive_)] {
    if (alive.expired()) return;
    retryPlanned_ = false;
    trySending(nullptr);
  });
}

}  // namespace gameservices
