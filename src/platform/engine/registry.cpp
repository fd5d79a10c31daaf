#include "platform/engine/registry.h"

#include <nlohmann/json.hpp>

namespace engine {

const FieldInfo* BehaviourType::field(std::string_view fieldName) const {
  for (auto& f : fields)
    if (f.name == fieldName) return &f;
  return nullptr;
}

const BehaviourType* BehaviourRegistry::find(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second.get();
}

namespace fields {
namespace {
std::string rangeText(NumberRange r) {
  return "between " + nlohmann::json(r.min).dump() + " and " + nlohmann::json(r.max).dump();
}
}  // namespace

float readFloat(const nlohmann::json& v, NumberRange r) {
  if (!v.is_number()) throw FieldError("expected a number, got " + v.dump());
  const double d = v.get<double>();
  if (d < r.min || d > r.max) throw FieldError("value " + v.dump() + " out of range (" + rangeText(r) + ")");
  return static_cast<float>(d);
}

int readInt(const nlohmann::json& v, NumberRange r) {
  if (!v.is_number_integer()) throw FieldError("expected a whole number, got " + v.dump());
  const auto i = v.get<long long>();
  if (static_cast<double>(i) < r.min || static_cast<double>(i) > r.max)
    throw FieldError("value " + v.dump() + " out of range (" + rangeText(r) + ")");
  return static_cast<int>(i);
}

bool readBool(const nlohmann::json& v) {
  if (!v.is_boolean()) throw FieldError("expected true or false, got " + v.dump());
  return v.get<bool>();
}

std::string readString(const nlohmann::json& v) {
  if (!v.is_string()) throw FieldError("expected a text, got " + v.dump());
  return v.get<std::string>();
}

Vec2 readVec2(const nlohmann::json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    throw FieldError("expected [x, y], got " + v.dump());
  return {v[0].get<float>(), v[1].get<float>()};
}

Vec3 readVec3(const nlohmann::json& v) {
  if (!v.is_array() || (v.size() != 2 && v.size() != 3))
    throw FieldError("expected [x, y] or [x, y, z], got " + v.dump());
  for (auto& c : v)
    if (!c.is_number()) throw FieldError("expected [x, y] or [x, y, z], got " + v.dump());
  return {v[0].get<float>(), v[1].get<float>(), v.size() == 3 ? v[2].get<float>() : 0.0f};
}

SpriteRef readSprite(const nlohmann::json& v, FieldContext& context) {
  if (v.is_null()) return nullptr;
  return context.sprite(readString(v));
}

std::vector<SpriteRef> readSpriteList(const nlohmann::json& v, FieldContext& context) {
  if (!v.is_array()) throw FieldError("expected a list of sprite names, got " + v.dump());
  std::vector<SpriteRef> out;
  for (auto& item : v) out.push_back(context.sprite(readString(item)));
  return out;
}

Template* readTemplate(const nlohmann::json& v, FieldContext& context) {
  if (v.is_null()) return nullptr;
  return context.findTemplate(readString(v));
}

void readObjectRef(const nlohmann::json& v, FieldContext& context) {
  if (v.is_null()) return;
  context.referObject(readString(v));
}

}  // namespace fields
}  // namespace engine
