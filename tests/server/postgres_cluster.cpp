/*
 * Builds a throwaway PostgreSQL server on the first call of get() and takes it down when the
 * process exits. The constructor finds the tools, picks the user to run them as, creates the data
 * folder and starts the server; it returns at the first of these that fails, with the reason in
 * unavailable_ or failed_. Check both before calling database() or restart(), which rely on the
 * paths and user set here.
 */
#include "postgres_cluster.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "server_process.h"
#include "support/command.h"
#include "support/game_harness.h"

namespace fs = std::filesystem;

namespace server_testing {

int shell(const std::string& command, std::string* output) {
  const testing_support::CommandOutput out = testing_support::runCommand(command);
  if (output) *output = out.text;
  return out.status;
}

PostgresCluster& PostgresCluster::get() {
  static PostgresCluster cluster;
  return cluster;
}

PostgresCluster::PostgresCluster() {
  // With an error code, a missing folder gives an empty loop instead of an exception, and bin_
  // stays empty.
  std::error_code ec;
  for (const auto& version : fs::directory_iterator("/usr/lib/postgresql", ec))
    if (fs::exists(version.path() / "bin" / "initdb")) bin_ = (version.path() / "bin").string();
  if (bin_.empty()) {
    unavailable_ = "PostgreSQL is not installed (Debian package postgresql)";
    return;
  }
  if (::geteuid() == 0) {
    // The server refuses to run as root; nobody owns the cluster.
    if (shell("command -v runuser > /dev/null") != 0) {
      unavailable_ = "running as root and runuser is missing, so no other user can own the cluster";
      return;
    }
    as_ = "runuser -u nobody -- ";
    user_ = "nobody";
  } else {
    user_ = std::getenv("USER") ? std::getenv("USER") : "postgres";
  }
  dir_ = testing_support::scratchDir();
  // initdb runs as nobody and has to create data inside this folder.
  if (::geteuid() == 0) shell("chown nobody " + dir_);
  std::string output;
  if (shell(as_ + bin_ + "/initdb -A trust -U " + user_ + " -D " + dir_ + "/data", &output) != 0) {
    failed_ = "initdb failed: " + output;
    return;
  }
  if (std::string failure = control("start"); !failure.empty()) {
    failed_ = "pg_ctl start failed: " + failure;
    return;
  }
  started_ = true;
}

PostgresCluster::~PostgresCluster() {
  // An immediate stop skips the clean shutdown, as the data is deleted next.
  if (started_) shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate stop");
  if (!dir_.empty()) fs::remove_all(dir_);
}

// Empty means success. -w waits until the server is up, so callers can connect at once; fsync=off
// is acceptable because the data never outlives the tests.
std::string PostgresCluster::control(const std::string& action) const {
  std::string output;
  if (shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -w -m fast -l " + dir_ + "/pg.log -o \"-k " + dir_ +
                " -c listen_addresses='' -c fsync=off\" " + action,
            &output) == 0)
    return {};
  return output + readFile(dir_ + "/pg.log");
}

std::string PostgresCluster::database() {
  const std::string name = "scores" + std::to_string(databases_++);
  std::string output;
  if (shell(as_ + bin_ + "/createdb -h " + dir_ + " " + name, &output) != 0) ADD_FAILURE() << output;
  // The host part is empty and the socket's folder goes in as a parameter; no password is needed
  // under -A trust.
  return "postgresql://" + user_ + "@/" + name + "?host=" + dir_;
}

void PostgresCluster::restart() {
  if (std::string failure = control("restart"); !failure.empty()) ADD_FAILURE() << "pg_ctl restart: " << failure;
}

}  // namespace server_testing
