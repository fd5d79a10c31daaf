// How the scoreboard's client reaches the server: a POST (a score) or a GET (a board),
// whose answer comes back on the frame loop. No post ever holds a frame up. The desktop's transport runs libcurl
// as background work on the queue's Private lane; the web page's hands the post to the
// browser's fetch and looks for its answer once a frame.
#pragma once

#include <functional>
#include <string>

#include "platform/core/main_thread_queue.h"

namespace gameservices {

struct ScoreboardAnswer {
  long status = 0;  // the HTTP status; 0: no answer
  std::string body;
  std::string error;  // why there is no answer
};

using ScoreboardAnswered = std::function<void(ScoreboardAnswer)>;

// How long a post may wait for its answer: the server plays the game again first.
inline constexpr long kScoreboardAnswerSeconds = 30;

// Called once on the frame loop before the first post.
void prepareScoreboardTransport();
// Frame loop only. Posts the JSON `body` to `url`; `answered` runs on the frame loop,
// at game time `dueTime` or later, once the answer is there.
void postToScoreboard(engine::MainThreadQueue& mainThread, double dueTime, const std::string& url, std::string body,
                      ScoreboardAnswered answered);

// Frame loop only. GETs `url`; `answered` runs on the frame loop, at game time `dueTime`
// or later, once the answer is there.
void getFromScoreboard(engine::MainThreadQueue& mainThread, double dueTime, const std::string& url,
                       ScoreboardAnswered answered);

}  // namespace gameservices
