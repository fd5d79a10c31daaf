// The two kinds of score store behind openScoreStore().
#pragma once

#include <memory>
#include <string>

#include "server/score_store.h"

namespace server {

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, std::string& error);
std::unique_ptr<ScoreStore> openPostgresStore(const std::string& address, int connections, std::string& error);

}  // namespace server
