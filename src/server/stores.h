// The two kinds of score store behind openScoreStore().
#pragma once

#include <memory>
#include <string>

#include "server/score_store.h"

namespace server {

std::unique_ptr<ScoreStore> openSqliteStore(const std::string& path, const StoreLimits& limits, std::string& error);
std::unique_ptr<ScoreStore> openPostgresStore(const std::string& address, const StoreLimits& limits,
                                              std::string& error);

}  // namespace server
