// A build without a way to reach the scoreboard (the web page, for now): every report
// waits in the outbox.
#include "platform/gameservices/scoreboard_transport.h"

namespace gameservices {

void prepareScoreboardTransport() {}

ScoreboardAnswer postToScoreboard(const std::string&, const std::string&) {
  return {0, {}, "this build cannot reach a scoreboard"};
}

}  // namespace gameservices
