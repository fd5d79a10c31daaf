// A PostgreSQL cluster of the tests' own, started once per test process: initdb and
// pg_ctl in a temporary folder, as a user that is not root. It listens only on a Unix
// socket in that folder, so no port of this machine is at stake.
#pragma once

#include <string>

namespace server_testing {

// Runs a command line; its exit status, and what it printed when `output` is given.
int shell(const std::string& command, std::string* output = nullptr);

class PostgresCluster {
 public:
  static PostgresCluster& get();
  // Why the tests on PostgreSQL cannot run here (it is not installed), or why an installed
  // one failed to start, which fails them rather than skipping them.
  const std::string& unavailable() const { return unavailable_; }
  const std::string& failed() const { return failed_; }
  // A new, empty database; its address.
  std::string database();
  // Stops the cluster, ending every session, and starts it again on the same socket.
  void restart();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

 private:
  PostgresCluster();
  std::string control(const std::string& action) const;

  std::string bin_, as_, user_, dir_, unavailable_, failed_;
  int databases_ = 0;
  bool started_ = false;
};

}  // namespace server_testing
