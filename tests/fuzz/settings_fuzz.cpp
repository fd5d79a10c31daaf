// The settings store over any file: it reads the input as the settings file, the game
// stores "timerGuard" as the tips do, and the file must then hold everything it held
// before with the new value, unchanged, or (for a file the store cannot read as its
// entries) be kept byte for byte as settings.json.corrupt. A new store reads the saved
// value and every whole-number entry back.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_support.h"
#include "platform/core/log.h"
#include "platform/engine/json_text.h"
#include "platform/engine/settings.h"

namespace {

using nlohmann::json;

constexpr std::size_t kLargestFile = 1 << 16;
constexpr const char* kKey = "timerGuard";

// The entries as the store must see them, or discarded when it must treat the file as
// corrupt.
json entriesOf(const std::string& text) {
  if (engine::findJsonTextFault(text)) return json(json::value_t::discarded);
  json doc = json::parse(text, nullptr, false);
  return doc.is_object() ? doc : json(json::value_t::discarded);
}

bool isInt(const json& value) {
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
  if (!value.is_number_integer()) return false;
  const auto v = value.get<std::int64_t>();
  return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLargestFile) return 0;
  const auto& folder = fuzzing::freshFolder();
  const auto file = folder / "settings.json";
  const std::string old = fuzzing::bytesOf(data, size);
  fuzzing::writeFile(file, old);

  engine::Log log;
  log.setEchoToStderr(false);
  {
    engine::SettingsStore store(file.string(), log);
    (void)store.getInt(kKey);
    store.setInt(kKey, 1);
  }

  const json before = entriesOf(old);
  const json after = json::parse(fuzzing::readFile(file), nullptr, false);
  if (!after.is_object()) fuzzing::fail("the saved file is not a JSON object");
  if (after.value(kKey, json()) != 1) fuzzing::fail("the saved file does not hold timerGuard 1");
  if (before.is_discarded()) {
    if (fuzzing::readFile(folder / "settings.json.corrupt") != old) fuzzing::fail("the corrupt file was not kept");
    if (after.size() != 1) fuzzing::fail("a corrupt file's save holds more than the new entry");
  } else {
    for (const auto& [key, value] : before.items())
      if (key != kKey && (!after.contains(key) || after[key] != value))
        fuzzing::fail("entry '" + key + "' was lost or changed by the save");
    if (after.size() != before.size() + (before.contains(kKey) ? 0 : 1))
      fuzzing::fail("the save added entries of its own");
  }

  engine::SettingsStore again(file.string(), log);
  if (again.getInt(kKey) != 1) fuzzing::fail("timerGuard does not read back as 1");
  if (!before.is_discarded())
    for (const auto& [key, value] : before.items())
      if (key != kKey && isInt(value) && again.getInt(key) != value.get<int>())
        fuzzing::fail("entry '" + key + "' does not read back");
  return 0;
}
