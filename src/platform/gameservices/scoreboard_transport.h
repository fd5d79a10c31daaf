// How the scoreboard's client reaches the server: one blocking POST, made by background
// work. The desktop's is libcurl; the web page has none yet (its reports wait in the
// outbox), where fetch would go.
#pragma once

#include <string>

namespace gameservices {

struct ScoreboardAnswer {
  long status = 0;  // the HTTP status; 0: no answer
  std::string body;
  std::string error;  // why there is no answer
};

// Called once on the frame loop before the first post.
void prepareScoreboardTransport();
ScoreboardAnswer postToScoreboard(const std::string& url, const std::string& body);

}  // namespace gameservices
