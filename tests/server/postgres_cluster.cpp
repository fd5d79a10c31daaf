#include "postgres_cluster.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

int freePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

PostgresCluster& PostgresCluster::get() {
  static PostgresCluster cluster;
  return cluster;
}

PostgresCluster::PostgresCluster() {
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
  if (::geteuid() == 0) shell("chown nobody " + dir_);
  port_ = freePort();
  std::string output;
  if (shell(as_ + bin_ + "/initdb -A trust -U " + user_ + " -D " + dir_ + "/data", &output) != 0) {
    unavailable_ = "initdb failed: " + output;
    return;
  }
  if (std::string failure = control("start"); !failure.empty()) {
    unavailable_ = "pg_ctl start failed: " + failure;
    return;
  }
  started_ = true;
}

PostgresCluster::~PostgresCluster() {
  if (!started_) return;
  shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate stop");
  fs::remove_all(dir_);
}

std::string PostgresCluster::control(const std::string& action) const {
  std::string output;
  if (shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -w -m fast -l " + dir_ + "/pg.log -o \"-p " +
                std::to_string(port_) + " -k " + dir_ + " -c listen_addresses=127.0.0.1 -c fsync=off\" " + action,
            &output) == 0)
    return {};
  return output + readFile(dir_ + "/pg.log");
}

std::string PostgresCluster::database() {
  const std::string name = "scores" + std::to_string(databases_++);
  std::string output;
  if (shell(as_ + bin_ + "/createdb -h 127.0.0.1 -p " + std::to_string(port_) + " " + name, &output) != 0)
    ADD_FAILURE() << output;
  return "postgresql://" + user_ + "@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

void PostgresCluster::restart() {
  if (std::string failure = control("restart"); !failure.empty()) ADD_FAILURE() << "pg_ctl restart: " << failure;
}

}  // namespace server_testing
