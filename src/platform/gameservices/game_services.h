// The game-services client as the game uses it: set-up, sign-in, the local player's
// authentication, score reports to a leaderboard and the leaderboard display.
// Authentication and reports reach the client through the default social platform,
// which the client becomes when it is activated.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gameservices {

struct ClientConfiguration {
  bool requestEmail = false;
  bool requestServerAuthCode = false;
  bool enableSavedGames = false;
};

enum class SignInInteractivity { NoPrompt, CanPromptOnce, CanPromptAlways };
enum class SignInStatus { Success, Canceled, Failed, NotInitialized };

// The platform-wide social interface: who is playing and where scores go.
class SocialPlatform {
 public:
  virtual ~SocialPlatform() = default;
  virtual bool isLocalUserAuthenticated() const = 0;
  // The local player's name, as the leaderboard shows it.
  virtual std::string localUserName() const = 0;
  // The callback runs once, on the frame loop, with the outcome.
  virtual void authenticateLocalUser(std::function<void(bool success)> done) = 0;
  // The callback runs once, on the frame loop, with the outcome.
  virtual void reportScore(std::int64_t score, const std::string& leaderboardId,
                           std::function<void(bool success)> done) = 0;
};

// Holds the active social platform; null until a client is activated.
struct SocialPlatformSlot {
  SocialPlatform* active = nullptr;
};

// A row of a board as the scoreboard server serves it, with the address of the run
// behind it.
struct ServedRow {
  int rank = 0;
  std::string player;
  std::int64_t score = 0;
  std::string replayUrl;
};

struct ServedBoard {
  std::vector<ServedRow> rows;
  std::string problem;  // why there are no rows, in one line for the screen; empty when read
};

// The boards that the scoreboard server keeps, as a display reads them.
class ServedBoards {
 public:
  virtual ~ServedBoards() = default;
  // The best `limit` rows of the leaderboard `leaderboardId`, or, with `daily`
  // (YYYY-MM-DD), of that date's board. `done` runs once, on the frame loop.
  virtual void readBoard(const std::string& leaderboardId, const std::string& daily, int limit,
                         std::function<void(ServedBoard)> done) = 0;
};

class GameServicesClient : public SocialPlatform {
 public:
  static ClientConfiguration defaultConfiguration() { return {}; }
  // Safe to call again: a repeated set-up changes nothing.
  virtual void initialize(const ClientConfiguration& config) = 0;
  virtual void setDebugLogging(bool enabled) = 0;
  // Makes this client the default social platform.
  virtual void activate(SocialPlatformSlot& slot) = 0;
  // The callback runs once, on the frame loop.
  virtual void signIn(SignInInteractivity mode, std::function<void(SignInStatus)> done) = 0;
  virtual void showLeaderboard(const std::string& leaderboardId) = 0;
  // The local player's best on that leaderboard, or none (no score yet, or it cannot be
  // read). The callback runs once, on the frame loop.
  virtual void loadPlayerBest(const std::string& leaderboardId,
                              std::function<void(std::optional<std::int64_t> best)> done) = 0;
};

}  // namespace gameservices
