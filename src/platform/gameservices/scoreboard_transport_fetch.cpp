// The scoreboard's transport on the web page: the browser's fetch. A request starts at
// once and the browser answers while frames go on; a task looks for the answer once a
// frame and hands it to the frame loop. The page and the server have different origins,
// so the server must allow the page's (the scoreboard server does: --allow-origin).
#include <emscripten.h>

#include "platform/gameservices/scoreboard_transport.h"

namespace gameservices {

namespace {

// The browser's side keeps each request's answer under its number until it is taken.
// No cookies or other credentials go with a request. A null `body` is a GET.
// (JavaScript, which clang-format would lay out as C++.)
// clang-format off
EM_JS(int, startFetch, (const char* url, const char* body, int bodyBytes, int timeoutMs), {
  var posts = Module.scoreboardPosts || (Module.scoreboardPosts = {next: 1, answers: {}});
  var number = posts.next++;
  var abort = new AbortController();
  var timer = setTimeout(function() { abort.abort(); }, timeoutMs);
  var request = {method: "GET", mode: "cors", credentials: "omit", signal: abort.signal};
  if (body) {
    request.method = "POST";
    request.headers = {"Content-Type": "application/json"};
    request.body = UTF8ToString(body, bodyBytes);
  }
  fetch(UTF8ToString(url), request)
    .then(function(response) {
      return response.text().then(function(text) { return {status: response.status, text: text}; });
    })
    .catch(function(error) {
      return {status: 0, text: abort.signal.aborted ? "no answer in time" : String(error.message || error)};
    })
    .then(function(answer) {
      clearTimeout(timer);
      posts.answers[number] = answer;
    });
  return number;
});

// -1 while the post waits for its answer.
EM_JS(int, fetchStatus, (int number), {
  var answer = Module.scoreboardPosts.answers[number];
  return answer ? answer.status : -1;
});

EM_JS(int, fetchTextBytes, (int number), { return lengthBytesUTF8(Module.scoreboardPosts.answers[number].text); });

// Copies the answer's text (the body, or why there is none) and forgets the post.
EM_JS(void, takeFetchText, (int number, char* into, int bytes), {
  stringToUTF8(Module.scoreboardPosts.answers[number].text, into, bytes);
  delete Module.scoreboardPosts.answers[number];
});
// clang-format on

void lookForAnswer(engine::MainThreadQueue& mainThread, double dueTime, int number, ScoreboardAnswered answered) {
  const int status = fetchStatus(number);
  if (status < 0) {
    mainThread.post(dueTime, [&mainThread, dueTime, number, answered = std::move(answered)]() mutable {
      lookForAnswer(mainThread, dueTime, number, std::move(answered));
    });
    return;
  }
  std::string text(static_cast<std::size_t>(fetchTextBytes(number)) + 1, '\0');  // and the terminating zero
  takeFetchText(number, text.data(), static_cast<int>(text.size()));
  text.pop_back();
  ScoreboardAnswer answer;
  answer.status = status;
  if (status)
    answer.body = std::move(text);
  else
    answer.error = std::move(text);
  answered(std::move(answer));
}

}  // namespace

void prepareScoreboardTransport() {}

void postToScoreboard(engine::MainThreadQueue& mainThread, double dueTime, const std::string& url, std::string body,
                      ScoreboardAnswered answered) {
  const int number = startFetch(url.c_str(), body.data(), static_cast<int>(body.size()),
                                static_cast<int>(kScoreboardAnswerSeconds * 1000));
  lookForAnswer(mainThread, dueTime, number, std::move(answered));
}

void getFromScoreboard(engine::MainThreadQueue& mainThread, double dueTime, const std::string& url,
                       ScoreboardAnswered answered) {
  const int number = startFetch(url.c_str(), nullptr, 0, static_cast<int>(kScoreboardAnswerSeconds * 1000));
  lookForAnswer(mainThread, dueTime, number, std::move(answered));
}

}  // namespace gameservices
