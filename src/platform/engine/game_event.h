// Something the game reports as it happens (a brick broken, a power-up caught): a
// name and a few named values, in order. The headless trace writes each as a line;
// elsewhere they go nowhere.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

struct GameEvent {
  using Value = std::variant<std::int64_t, double, bool, std::string>;
  std::string name;
  std::vector<std::pair<std::string, Value>> fields;
};

}  // namespace engine
