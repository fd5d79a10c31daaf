// The scoreboard's transport on the desktop: a blocking libcurl post, made by background
// work. libcurl is loaded when a client is first set up: a run with no scoreboard (every
// headless run, a game without --scoreboard or a configured address) never maps it, nor
// the TLS, Kerberos and LDAP libraries it brings.
#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/gameservices/scoreboard_transport.h"

namespace gameservices {

namespace {

constexpr long kConnectSeconds = 3;

std::size_t collect(char* data, std::size_t size, std::size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// The few libcurl functions a post needs, found in the library once it is loaded.
struct Curl {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) setopt = nullptr;
  decltype(&curl_easy_perform) perform = nullptr;
  decltype(&curl_easy_getinfo) getinfo = nullptr;
  decltype(&curl_easy_strerror) strerror = nullptr;
  decltype(&curl_easy_cleanup) cleanup = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
  std::string problem;  // why it could not be loaded
};

template <class F>
bool find(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

Curl load() {
  Curl curl;
  void* library = dlopen(BRICKFALL_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    curl.problem = std::string("cannot load libcurl: ") + dlerror();
    return curl;
  }
  if (!find(library, "curl_global_init", curl.globalInit) || !find(library, "curl_easy_init", curl.easyInit) ||
      !find(library, "curl_easy_setopt", curl.setopt) || !find(library, "curl_easy_perform", curl.perform) ||
      !find(library, "curl_easy_getinfo", curl.getinfo) || !find(library, "curl_easy_strerror", curl.strerror) ||
      !find(library, "curl_easy_cleanup", curl.cleanup) || !find(library, "curl_slist_append", curl.slistAppend) ||
      !find(library, "curl_slist_free_all", curl.slistFreeAll)) {
    curl = {};
    curl.problem = std::string("libcurl lacks a function: ") + dlerror();
    return curl;
  }
  curl.globalInit(CURL_GLOBAL_DEFAULT);
  return curl;
}

// Loaded by prepareScoreboardTransport on the frame loop, only read afterwards.
const Curl& loaded() {
  static const Curl curl = load();
  return curl;
}

// A POST of `body`, or a GET without one.
ScoreboardAnswer request(const std::string& url, const std::string* body) {
  const Curl& api = loaded();
  if (!api.easyInit) return {0, {}, api.problem};
  ScoreboardAnswer answer;
  CURL* curl = api.easyInit();
  if (!curl) return {0, {}, "cannot start a connection"};
  char error[CURL_ERROR_SIZE] = "";
  curl_slist* headers = body ? api.slistAppend(nullptr, "Content-Type: application/json") : nullptr;
  api.setopt(curl, CURLOPT_URL, url.c_str());
  if (body) {
    api.setopt(curl, CURLOPT_HTTPHEADER, headers);
    api.setopt(curl, CURLOPT_POSTFIELDS, body->data());
    api.setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  api.setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  api.setopt(curl, CURLOPT_TIMEOUT, kScoreboardAnswerSeconds);
  api.setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  api.setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  api.setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (const CURLcode code = api.perform(curl); code == CURLE_OK)
    api.getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  else
    answer.error = error[0] ? error : api.strerror(code);
  if (headers) api.slistFreeAll(headers);
  api.cleanup(curl);
  return answer;
}

// The request as background work, its answer on the frame loop.
void requestLater(engine::MainThreadQueue& mainThread, double dueTime, const std::string& url,
                  std::optional<std::string> body, ScoreboardAnswered answered) {
  auto answer = std::make_shared<ScoreboardAnswer>();
  mainThread.postAfterWork(
      dueTime, [answer, url, body = std::move(body)] { *answer = request(url, body ? &*body : nullptr); },
      [answer, answered = std::move(answered)] { answered(std::move(*answer)); },
      engine::MainThreadQueue::Lane::Private);
}

}  // namespace

void postToScoreboard(engine::MainThreadQueue& mainThread, double dueTime, const std::string& url, std::string body,
                      ScoreboardAnswered answered) {
  requestLater(mainThread, dueTime, url, std::move(body), std::move(answered));
}

void getFromScoreboard(engine::MainThreadQueue& mainThread, double dueTime, const std::string& url,
                       ScoreboardAnswered answered) {
  requestLater(mainThread, dueTime, url, std::nullopt, std::move(answered));
}

void prepareScoreboardTransport() {
  static std::once_flag ready;
  std::call_once(ready, [] { loaded(); });
}

}  // namespace gameservices
