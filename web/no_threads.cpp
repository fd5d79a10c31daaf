// The web build has no threads, yet the advertising and leaderboard clients still hand
// their file work to std::async. Until they can run it on the frame loop instead, a
// thread started here runs to completion at once, on the caller's stack: the work is
// done before its result is due, so the game sees the same order of events.
#include <pthread.h>

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t*, void* (*start)(void*), void* argument) {
  *thread = pthread_self();
  start(argument);
  return 0;
}

int pthread_join(pthread_t, void** result) {
  if (result) *result = nullptr;
  return 0;
}

int pthread_detach(pthread_t) { return 0; }
}
