// A PostgreSQL cluster of the tests' own, started once per test process: initdb and
// pg_ctl in a temporary folder, on a free local port, as a user that is not root.
#pragma once

#include <string>

namespace server_testing {

// Runs a command line; its exit status, and what it printed when `output` is given.
int shell(const std::string& command, std::string* output = nullptr);
// A port nothing listens on: bound, read back and let go.
int freePort();

class PostgresCluster {
 public:
  static PostgresCluster& get();
  // Why the cluster could not start; empty when it runs.
  const std::string& unavailable() const { return unavailable_; }
  // A new, empty database; its address.
  std::string database();
  // Stops the cluster, ending every session, and starts it again on the same port.
  void restart();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

 private:
  PostgresCluster();
  std::string control(const std::string& action) const;

  std::string bin_, as_, user_, dir_, unavailable_;
  int port_ = 0;
  int databases_ = 0;
  bool started_ = false;
};

}  // namespace server_testing
