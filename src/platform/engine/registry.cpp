/*
 * Finds behaviour classes and their fields by name, and turns JSON values into field values. The
 * readers check the JSON type first, then any range, and convert last, so a refused value throws
 * FieldError before a field is assigned. Sprites, templates, sounds and object references are
 * passed by name to the FieldContext, which resolves them.
 */
#include "platform/engine/registry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

namespace engine {

// The pointer leads into the fields vector, so it holds only while that vector is not changed.
const FieldInfo* BehaviourType::field(std::string_view fieldName) const {
  for (auto& f : fields)
    if (f.name == fieldName) return &f;
  return nullptr;
}

const BehaviourType* BehaviourRegistry::find(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second.get();
}

std::string shortNumber(double value) {
  char text[32];
  // %g keeps six significant digits, so 1234567 shows as 1.23457e+06 and fits the buffer easily.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

namespace fields {
namespace {
std::string rangeText(NumberRange r) { return "between " + shortNumber(r.min) + " and " + shortNumber(r.max); }
}  // namespace

float readFloat(const nlohmann::json& v, NumberRange r) {
  if (!v.is_number()) throw FieldError("expected a number, got " + v.dump());
  const double d = v.get<double>();
  // Written as a negated test so that NaN, which fails both comparisons, is refused too. The check
  // runs on the double, before narrowing to float.
  if (!(d >= r.min && d <= r.max)) throw FieldError("value " + v.dump() + " out of range (" + rangeText(r) + ")");
  return static_cast<float>(d);
}

int readInt(const nlohmann::json& v, NumberRange r) {
  // A number written as 2.0 is a floating-point value to the parser and is refused here, even
  // though it is whole.
  if (!v.is_number_integer()) throw FieldError("expected a whole number, got " + v.dump());
  // Compared as read, before any narrowing: 4294967297 must not pass as 1.
  const double d =
      v.is_number_unsigned() ? static_cast<double>(v.get<std::uint64_t>()) : static_cast<double>(v.get<std::int64_t>());
  // The caller's range is cut to what an int holds, so the final cast cannot overflow, and the
  // message shows the limits really applied.
  const NumberRange whole{std::max(r.min, static_cast<double>(std::numeric_limits<int>::min())),
                          std::min(r.max, static_cast<double>(std::numeric_limits<int>::max()))};
  if (d < whole.min || d > whole.max)
    throw FieldError("value " + v.dump() + " out of range (" + rangeText(whole) + ")");
  return static_cast<int>(d);
}

bool readBool(const nlohmann::json& v) {
  if (!v.is_boolean()) throw FieldError("expected true or false, got " + v.dump());
  return v.get<bool>();
}

std::string readString(const nlohmann::json& v) {
  if (!v.is_string()) throw FieldError("expected a text, got " + v.dump());
  return v.get<std::string>();
}

namespace {
// The components of a vector; each must be a number in range.
std::vector<float> readComponents(const nlohmann::json& v, std::size_t fewest, std::size_t most, NumberRange r,
                                  const char* shape) {
  // The count is checked here, so readVec2 and readVec3 can index the result without further
  // tests.
  if (!v.is_array() || v.size() < fewest || v.size() > most)
    throw FieldError(std::string("expected ") + shape + ", got " + v.dump());
  std::vector<float> out;
  for (auto& c : v) {
    if (!c.is_number()) throw FieldError(std::string("expected ") + shape + ", got " + v.dump());
    const double d = c.get<double>();
    if (!(d >= r.min && d <= r.max)) throw FieldError("component " + c.dump() + " out of range (" + rangeText(r) + ")");
    out.push_back(static_cast<float>(d));
  }
  return out;
}
}  // namespace

Vec2 readVec2(const nlohmann::json& v, NumberRange r) {
  const auto c = readComponents(v, 2, 2, r, "[x, y]");
  return {c[0], c[1]};
}

Vec3 readVec3(const nlohmann::json& v, NumberRange r) {
  const auto c = readComponents(v, 2, 3, r, "[x, y] or [x, y, z]");
  // A two-part value leaves z at 0: [3, 4] becomes (3, 4, 0).
  return {c[0], c[1], c.size() == 3 ? c[2] : 0.0f};
}

SpriteRef readSprite(const nlohmann::json& v, FieldContext& context) {
  if (!v.is_string()) throw FieldError("expected a sprite name, got " + v.dump());
  return context.sprite(readString(v));
}

std::vector<SpriteRef> readSpriteList(const nlohmann::json& v, FieldContext& context) {
  if (!v.is_array()) throw FieldError("expected a list of sprite names, got " + v.dump());
  std::vector<SpriteRef> out;
  // One bad entry throws and abandons the whole list, as out is local until returned.
  for (auto& item : v) out.push_back(context.sprite(readString(item)));
  return out;
}

Template* readTemplate(const nlohmann::json& v, FieldContext& context) {
  if (!v.is_string()) throw FieldError("expected a template name, got " + v.dump());
  return context.findTemplate(readString(v));
}

AudioClip readSound(const nlohmann::json& v, FieldContext& context) {
  if (!v.is_string()) throw FieldError("expected a sound name, got " + v.dump());
  return context.sound(readString(v));
}

// Stores nothing itself: it only announces the name, and the field's assignObject sets the handle
// later. Null announces nothing, so the field keeps its default.
void readObjectRef(const nlohmann::json& v, FieldContext& context) {
  if (v.is_null()) return;
  context.referObject(readString(v));
}

}  // namespace fields
}  // namespace engine
