// The behaviour registry: every behaviour class registers its name, its editor-set
// fields (read from scene and template data) and the methods that buttons and delayed
// invocation may call by name. Each field is declared once: the member initialiser is
// its default, and the class's static field list is what the loader reads.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/behaviour.h"
#include "platform/engine/components.h"
#include "platform/engine/object_ref.h"

namespace engine {

struct Template;

// A field value the data cannot provide: the message says what was expected.
struct FieldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the loader offers while a field is read: sprites and templates by name, and
// references to other objects of the same file, which are filled in once every
// object of the file exists.
class FieldContext {
 public:
  virtual ~FieldContext() = default;
  virtual SpriteRef sprite(const std::string& name) = 0;
  virtual Template* findTemplate(const std::string& name) = 0;
  // Throws FieldError when the game has no sound of that name.
  virtual AudioClip sound(const std::string& name) = 0;
  virtual void referObject(const std::string& objectName) = 0;
};

// Where a number read from the data must lie. Every number is finite and bounded:
// nothing the game tunes comes near a million, and a value beyond it is a slip that
// would overflow the physics or the drawing once play starts.
inline constexpr double kLargestNumber = 1e6;
struct NumberRange {
  double min = -kLargestNumber;
  double max = kLargestNumber;
};
inline constexpr NumberRange kNonNegative{0.0, kLargestNumber};
// Sizes, scales, masses and speeds: above zero.
inline constexpr NumberRange kPositive{1e-6, kLargestNumber};
inline constexpr NumberRange kUnitInterval{0.0, 1.0};

// A number as messages show it: 1e+06, 0.0001, 255.
std::string shortNumber(double value);

namespace fields {
float readFloat(const nlohmann::json& value, NumberRange range);
int readInt(const nlohmann::json& value, NumberRange range);
bool readBool(const nlohmann::json& value);
std::string readString(const nlohmann::json& value);
Vec2 readVec2(const nlohmann::json& value, NumberRange range = {});
Vec3 readVec3(const nlohmann::json& value, NumberRange range = {});
SpriteRef readSprite(const nlohmann::json& value, FieldContext& context);
std::vector<SpriteRef> readSpriteList(const nlohmann::json& value, FieldContext& context);
Template* readTemplate(const nlohmann::json& value, FieldContext& context);
AudioClip readSound(const nlohmann::json& value, FieldContext& context);
// A name of an object in the same file, or null for none.
void readObjectRef(const nlohmann::json& value, FieldContext& context);
}  // namespace fields

struct FieldInfo {
  std::string name;
  std::function<void(Behaviour&, const nlohmann::json&, FieldContext&)> read;
  // Only for object references: stores the resolved object.
  std::function<void(Behaviour&, const ObjectRef&)> assignObject;
};

template <class T>
class FieldList {
 public:
  explicit FieldList(std::vector<FieldInfo>& out) : out_(out) {}

  FieldList& add(std::string name, float T::*m, NumberRange r = {}) {
    return put(std::move(name),
               [m, r](T& t, const nlohmann::json& v, FieldContext&) { t.*m = fields::readFloat(v, r); });
  }
  FieldList& add(std::string name, int T::*m, NumberRange r = {}) {
    return put(std::move(name), [m, r](T& t, const nlohmann::json& v, FieldContext&) { t.*m = fields::readInt(v, r); });
  }
  FieldList& add(std::string name, bool T::*m) {
    return put(std::move(name), [m](T& t, const nlohmann::json& v, FieldContext&) { t.*m = fields::readBool(v); });
  }
  FieldList& add(std::string name, std::string T::*m) {
    return put(std::move(name), [m](T& t, const nlohmann::json& v, FieldContext&) { t.*m = fields::readString(v); });
  }
  FieldList& add(std::string name, Vec2 T::*m) {
    return put(std::move(name), [m](T& t, const nlohmann::json& v, FieldContext&) { t.*m = fields::readVec2(v); });
  }
  FieldList& add(std::string name, SpriteRef T::*m) {
    return put(std::move(name),
               [m](T& t, const nlohmann::json& v, FieldContext& c) { t.*m = fields::readSprite(v, c); });
  }
  FieldList& add(std::string name, std::vector<SpriteRef> T::*m) {
    return put(std::move(name),
               [m](T& t, const nlohmann::json& v, FieldContext& c) { t.*m = fields::readSpriteList(v, c); });
  }
  FieldList& add(std::string name, AudioClip T::*m) {
    return put(std::move(name),
               [m](T& t, const nlohmann::json& v, FieldContext& c) { t.*m = fields::readSound(v, c); });
  }
  FieldList& add(std::string name, Template* T::*m) {
    return put(std::move(name),
               [m](T& t, const nlohmann::json& v, FieldContext& c) { t.*m = fields::readTemplate(v, c); });
  }
  FieldList& add(std::string name, ObjectRef T::*m) {
    put(std::move(name), [](T&, const nlohmann::json& v, FieldContext& c) { fields::readObjectRef(v, c); });
    out_.back().assignObject = [m](Behaviour& b, const ObjectRef& ref) { static_cast<T&>(b).*m = ref; };
    return *this;
  }

 private:
  template <class F>
  FieldList& put(std::string name, F read) {
    out_.push_back({std::move(name),
                    [read](Behaviour& b, const nlohmann::json& v, FieldContext& c) { read(static_cast<T&>(b), v, c); },
                    {}});
    return *this;
  }
  std::vector<FieldInfo>& out_;
};

template <class T>
class MethodList {
 public:
  explicit MethodList(std::map<std::string, std::function<void(Behaviour&)>, std::less<>>& out) : out_(out) {}
  MethodList& add(std::string name, void (T::*method)()) {
    out_[std::move(name)] = [method](Behaviour& b) { (static_cast<T&>(b).*method)(); };
    return *this;
  }

 private:
  std::map<std::string, std::function<void(Behaviour&)>, std::less<>>& out_;
};

struct BehaviourType {
  std::string name;
  std::function<std::unique_ptr<Behaviour>()> create;
  std::function<std::unique_ptr<Behaviour>(const Behaviour&)> clone;
  std::vector<FieldInfo> fields;
  std::map<std::string, std::function<void(Behaviour&)>, std::less<>> methods;

  const FieldInfo* field(std::string_view fieldName) const;
};

class BehaviourRegistry {
 public:
  template <class T>
  void add(std::string name) {
    auto type = std::make_unique<BehaviourType>();
    type->name = name;
    type->create = [] { return std::make_unique<T>(); };
    type->clone = [](const Behaviour& b) { return std::make_unique<T>(static_cast<const T&>(b)); };
    if constexpr (requires(FieldList<T> & f) { T::fields(f); }) {
      FieldList<T> list(type->fields);
      T::fields(list);
    }
    if constexpr (requires(MethodList<T> & m) { T::methods(m); }) {
      MethodList<T> list(type->methods);
      T::methods(list);
    }
    types_[std::move(name)] = std::move(type);
  }

  const BehaviourType* find(std::string_view name) const;

 private:
  std::map<std::string, std::unique_ptr<BehaviourType>, std::less<>> types_;
};

}  // namespace engine
