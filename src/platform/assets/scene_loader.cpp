/*
 * Turns the JSON and PNG files under an assets folder into a config, sprites, templates and
 * scenes. SceneLoader finds the files, caches sprites, templates and scenes by name, and gives
 * each object description to an ObjectParser, which checks and converts it field by field. Readers
 * of single values throw FieldError without knowing where the value stood; the parser or the
 * loader adds the file and field and throws LoadError. The parser calls back into the loader for
 * sprites, sounds and templates, so loading one file may load others. The config is read in the
 * constructor, because objects look up their layers in it.
 */
#include "platform/assets/scene_loader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/png_header.h"
#include "platform/engine/json_text.h"

namespace engine {

namespace fs = std::filesystem;
using nlohmann::json;

std::string readTextFile(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk, with no newline translation, so offsets into
  // the text are offsets into the file.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LoadError(path + ": cannot be read");
  std::stringstream text;
  // An empty file inserts nothing, which sets the stringstream's failbit, but str() still gives an
  // empty string. It is left to the JSON parsing to refuse it.
  text << in.rdbuf();
  return text.str();
}

json parseJsonFile(const std::string& path) {
  const std::string text = readTextFile(path);
  // This check runs ahead of the parser, so where both would object, its message is the one
  // reported.
  if (auto fault = findJsonTextFault(text))
    throw LoadError(path + ": " + lineAndColumn(text, fault->offset) + ": " + fault->message);
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    // The parser counts bytes from 1 and lineAndColumn is given an offset from 0: an error at byte
    // 1 becomes offset 0. A count of 0 stays 0, since subtracting from it would wrap the unsigned
    // value round.
    throw LoadError(path + ": " + lineAndColumn(text, e.byte > 0 ? e.byte - 1 : 0) + ": not valid JSON");
  } catch (const json::exception& e) {
    // Must come after the parse_error handler, as parse_error derives from this type. It catches
    // what carries no byte position, such as a number too large for a double.
    throw LoadError(path + ": not valid JSON (" + e.what() + ")");
  }
}

namespace {

// The sane ranges of what the physics and the drawing take. World units: the field
// is 9 x 16 of them, and Box2D is at its best with moving bodies of 0.1 to 10.
constexpr NumberRange kWorldCoordinate{-1e4, 1e4};
constexpr NumberRange kVelocity{-1000.0, 1000.0};
constexpr NumberRange kGravityScale{-100.0, 100.0};
constexpr NumberRange kCameraSize{0.1, 1000.0};
// Compared with the absolute value of a scale, so -1000 to -0.001 passes as well.
constexpr NumberRange kScaleMagnitude{1e-3, 1000.0};
// Applies to a collider's sides after its object's scale, not to the numbers written in the file.
constexpr NumberRange kColliderSide{0.01, 1000.0};
// How far a moving body's collider may sit from the body's centre, in the collider's
// shorter sides. Further out, Box2D's inertia of the body (a sum less a nearly equal
// product) rounds to nothing or below, and Box2D stops the game.
constexpr double kColliderReach = 100.0;
constexpr NumberRange kParticleLifetime{1e-3, 60.0};
constexpr NumberRange kPixelsPerUnit{1.0, 10000.0};
constexpr std::uint32_t kLargestSpritePixels = 8192;

// The array starts at 255 throughout, so a colour of three components comes out fully opaque.
Color readColor(const json& v) {
  if (!v.is_array() || (v.size() != 3 && v.size() != 4))
    throw FieldError("expected a colour [r, g, b] or [r, g, b, a], got " + v.dump());
  std::uint8_t c[4] = {255, 255, 255, 255};
  for (std::size_t i = 0; i < v.size(); ++i) {
    // A number written with a decimal point, such as 255.0, is refused here even when its value is
    // whole.
    if (!v[i].is_number_integer()) throw FieldError("colour components are whole numbers 0..255, got " + v.dump());
    // The range goes to readInt before the cast, because a byte would silently turn 256 into 0.
    c[i] = static_cast<std::uint8_t>(fields::readInt(v[i], {0, 255}));
  }
  return {c[0], c[1], c[2], c[3]};
}

// A scale may mirror (either sign) but never flatten an object to nothing.
Vec3 readScale(const json& v) {
  Vec3 s = fields::readVec3(v);
  // A scale of two numbers gets a z of 1, since a z of 0 would flatten the object. Only x and y
  // are held to the range below.
  if (v.size() == 2) s.z = 1.0f;
  for (float c : {s.x, s.y})
    if (std::fabs(c) < kScaleMagnitude.min || std::fabs(c) > kScaleMagnitude.max)
      throw FieldError("x and y must be " + shortNumber(kScaleMagnitude.min) + " to " +
                       shortNumber(kScaleMagnitude.max) + " across, either sign, got " + v.dump());
  return s;
}

// 0 (worked out from the colliders) or a positive value in range.
auto zeroOr(NumberRange range) {
  // The range is captured by value, so the returned reader can outlive this call. Both return
  // statements must have the same type for the lambda's return type to be deduced, hence 0.0f and
  // not 0.
  return [range](const json& v) {
    if (v.is_number() && v.get<double>() == 0.0) return 0.0f;
    try {
      return fields::readFloat(v, range);
    } catch (const FieldError&) {
      // The range's own message would not tell the reader that 0 is allowed too, so it is
      // replaced.
      throw FieldError("expected 0 or a number between " + shortNumber(range.min) + " and " + shortNumber(range.max) +
                       ", got " + v.dump());
    }
  };
}

TextAlign readAlign(const json& v) {
  const std::string s = fields::readString(v);
  if (s == "left") return TextAlign::Left;
  if (s == "center") return TextAlign::Center;
  if (s == "right") return TextAlign::Right;
  throw FieldError("expected \"left\", \"center\" or \"right\", got " + v.dump());
}

// What the system's browser may be asked to open: an absolute http(s) address of
// printable ASCII without spaces or quotes, so no data can name a local file or program.
bool webAddress(const std::string& link) {
  constexpr std::size_t kLongest = 2048;
  const std::size_t schemeEnd = link.starts_with("https://") ? 8 : link.starts_with("http://") ? 7 : 0;
  if (schemeEnd == 0 || link.size() <= schemeEnd || link.size() > kLongest || link[schemeEnd] == '/') return false;
  return std::all_of(link.begin(), link.end(), [](char c) {
    // Bytes above 127 fail whether char is signed or not: as negative values they are not above
    // the space, as positive ones they are not below 127.
    return c > ' ' && c < 127 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '`' && c != '{' && c != '}' &&
           c != '|' && c != '^';
  });
}

Rect readRect(const json& v) {
  if (!v.is_array() || v.size() != 4) throw FieldError("expected [x, y, width, height], got " + v.dump());
  // Every element is tested first so that the message quotes all four values, not just the pair
  // that readVec2 would see.
  for (auto& c : v)
    if (!c.is_number()) throw FieldError("expected [x, y, width, height], got " + v.dump());
  // The four numbers are split into two pairs because their ranges differ: only the width and
  // height must be positive, while the corner may be negative.
  const Vec2 at = fields::readVec2(json::array({v[0], v[1]}));
  const Vec2 size = fields::readVec2(json::array({v[2], v[3]}), kPositive);
  return {at.x, at.y, size.x, size.y};
}

}  // namespace

// Reads one object description. Every error is raised as LoadError naming the file,
// the object and the field.
class ObjectParser : public FieldContext {
 public:
  // A parser keeps state about the object it is reading, and scene() makes a new one per object.
  // It holds the loader by reference and must not outlive it. inTemplate turns on the ban on
  // naming scene objects.
  ObjectParser(SceneLoader& loader, std::string file, bool inTemplate)
      : loader_(loader), file_(std::move(file)), inTemplate_(inTemplate) {}

  // The pointer leads into desc and lasts only as long as desc does. A key whose value is null
  // counts as present, so its reader gets the null and the fallback is not used.
  static const json* find(const json& desc, const char* key) {
    auto it = desc.find(key);
    return it == desc.end() ? nullptr : &*it;
  }

  // The bridge between the two kinds of error: a reader throws FieldError with just the complaint,
  // and fail() rethrows it with the file, object and field. No return is needed after fail(),
  // which never returns.
  template <class F>
  auto field(const std::string& name, F read) {
    try {
      return read();
    } catch (const FieldError& e) {
      fail(name, e.what());
    }
  }

  // For top-level fields, where the key is also the name shown in errors.
  template <class T, class F>
  T optional(const json& desc, const char* key, T fallback, F read) {
    return optional(desc, key, key, fallback, read);
  }
  // The label is what errors show ("body.mass") and the key is what is looked up ("mass"). T comes
  // from the fallback alone, and the reader's result is cast to it. The fallback does not pass
  // through the reader, so its range is not checked against it.
  template <class T, class F>
  T optional(const json& desc, const std::string& label, const char* key, T fallback, F read) {
    auto* v = find(desc, key);
    if (!v) return fallback;
    return field(label, [&] { return static_cast<T>(read(*v)); });
  }

  // Fills one object in a fixed order, since later fields depend on earlier ones. An empty
  // defaultName makes "name" compulsory, as for scene objects; a template passes its own name and
  // may leave the field out.
  ObjectPrototype parse(const json& desc, const std::string& defaultName) {
    ObjectPrototype out;
    out.object = std::make_unique<GameObject>();
    // The object lives on the heap, so this reference, and the owner pointers taken from it, stay
    // good when the prototype is moved into a list.
    GameObject& o = *out.object;
    // Points at the local result, so referObject() can be used only while parse() is running.
    prototype_ = &out;
    // Errors raised before the name is read are reported under the default name, or with no object
    // at all if that is empty.
    object_ = defaultName;
    if (!desc.is_object()) fail("", "expected an object description");
    if (auto it = desc.find("name"); it != desc.end())
      o.name_ = field("name", [&] { return fields::readString(*it); });
    else if (defaultName.empty())
      fail("name", "missing");
    else
      o.name_ = defaultName;
    object_ = o.name_;

    // A new top-level field has to be added here as well as read below, or files that use it are
    // refused.
    static const std::set<std::string> known = {
        "name",   "tag",  "layer",     "active", "whilePaused", "position", "scale",     "rotation",
        "sprite", "body", "colliders", "audio",  "label",       "button",   "particles", "behaviours"};
    // Without this a misspelt key, such as "postion", would be ignored and the object would
    // quietly take the default.
    for (auto& [key, _] : desc.items())
      if (!known.count(key)) fail(key, "unknown field");

    // The fallback is spelled out as a std::string because T is deduced from it; a bare literal
    // would make T a char pointer.
    o.tag_ = optional(desc, "tag", std::string("untagged"), fields::readString);
    const std::string layer = optional(desc, "layer", std::string("default"), fields::readString);
    // The name "default" is looked up like any other. If the config's layer list lacks it, each
    // object that names no layer fails here.
    o.layer_ = loader_.config_.layerIndex(layer);
    if (o.layer_ < 0) fail("layer", "unknown layer \"" + layer + "\" (see assets/config.json)");
    o.active_ = optional(desc, "active", true, fields::readBool);
    o.whilePaused_ = optional(desc, "whilePaused", false, fields::readBool);
    o.position_ =
        optional(desc, "position", Vec3{}, [](const json& v) { return fields::readVec3(v, kWorldCoordinate); });
    o.scale_ = optional(desc, "scale", Vec3{1, 1, 1}, readScale);
    o.rotationDegrees_ = optional(desc, "rotation", 0.0f, [](const json& v) { return fields::readFloat(v, {}); });

    // The order matters: colliders take their default size from the sprite, and their check needs
    // the scale read above and the body's type. With the body read later, a dynamic body's
    // collider offset would go unchecked.
    if (auto* v = find(desc, "sprite")) parseSprite(*v, o);
    if (auto* v = find(desc, "body")) parseBody(*v, o);
    if (auto* v = find(desc, "colliders")) parseColliders(*v, o);
    if (auto* v = find(desc, "audio")) {
      o.audio_ = std::make_unique<AudioSource>();
      section("audio", *v, {"volume"});
      o.audio_->volume = optional(*v, "audio.volume", "volume", 1.0f,
                                  [](const json& x) { return fields::readFloat(x, kUnitInterval); });
    }
    if (auto* v = find(desc, "label")) parseLabel(*v, o);
    if (auto* v = find(desc, "button")) parseButton(*v, o, out);
    if (auto* v = find(desc, "particles")) parseParticles(*v, o);
    if (auto* v = find(desc, "behaviours")) parseBehaviours(*v, o, out);
    return out;
  }

  // FieldContext
  SpriteRef sprite(const std::string& name) override { return loader_.sprite(name); }
  // A broken template is turned into a FieldError so that field() can put the referring file,
  // object and field in front. The final message then shows the whole chain, from the place that
  // names the template to the fault inside it. The template stays owned by the loader's cache.
  Template* findTemplate(const std::string& name) override {
    try {
      return &loader_.findTemplate(name);
    } catch (const LoadError& e) {
      throw FieldError(std::string("template \"") + name + "\" does not load: " + e.what());
    }
  }
  AudioClip sound(const std::string& name) override { return loader_.sound(name); }
  void referObject(const std::string& objectName) override {
    // A template is loaded without a scene, so there is no list of objects to check the name
    // against.
    if (inTemplate_) throw FieldError("a template cannot refer to scene object \"" + objectName + "\"");
    // Only the name is stored, since the object may come later in the same file. The behaviour
    // index and field are those parseBehaviours() set just before it called the reader; scene()
    // checks the name afterwards.
    prototype_->references.push_back({currentBehaviour_, currentField_, objectName});
  }

  // Builds messages such as "a.json: object 'ball': field 'body.mass': ..." and leaves out the
  // object or field part when its name is empty.
  [[noreturn]] void fail(const std::string& fieldName, const std::string& message) const {
    std::string text = file_;
    if (!object_.empty()) text += ": object '" + object_ + "'";
    if (!fieldName.empty()) text += ": field '" + fieldName + "'";
    throw LoadError(text + ": " + message);
  }

 private:
  // Checks a nested object before its fields are read. Each caller must list all the keys it goes
  // on to read, because a key not listed is refused.
  void section(const std::string& name, const json& v, std::initializer_list<const char*> keys) {
    if (!v.is_object()) fail(name, "expected an object");
    for (const auto& item : v.items())
      if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return item.key() == k; }))
        fail(name + "." + item.key(), "unknown field");
  }

  void parseSprite(const json& v, GameObject& o) {
    section("sprite", v, {"name", "order", "color", "enabled"});
    o.sprite_ = std::make_unique<SpriteRenderer>();
    auto* name = find(v, "name");
    if (!name) fail("sprite.name", "missing");
    // Both steps run inside field(), so a name that is not a string and a sprite that cannot be
    // found are both reported under sprite.name.
    o.sprite_->sprite = field("sprite.name", [&] { return loader_.sprite(fields::readString(*name)); });
    o.sprite_->sortingOrder =
        optional(v, "sprite.order", "order", 0, [](const json& x) { return fields::readInt(x, {}); });
    o.sprite_->color = optional(v, "sprite.color", "color", Color{}, readColor);
    o.sprite_->enabled = optional(v, "sprite.enabled", "enabled", true, fields::readBool);
  }

  void parseBody(const json& v, GameObject& o) {
    section("body", v,
            {"type", "gravityScale", "linearDamping", "angularDamping", "fixedRotation", "continuous", "lockY", "mass",
             "velocity"});
    o.body_ = std::make_unique<RigidBody>();
    BodyDef& d = o.body_->def;
    // A body without a type is dynamic, which also makes its colliders subject to the offset
    // limit.
    const std::string type = optional(v, "body.type", "type", std::string("dynamic"), fields::readString);
    if (type == "static")
      d.type = BodyType::Static;
    else if (type == "kinematic")
      d.type = BodyType::Kinematic;
    else if (type == "dynamic")
      d.type = BodyType::Dynamic;
    else
      fail("body.type", "expected \"static\", \"kinematic\" or \"dynamic\", got \"" + type + "\"");
    // Makes a reader for a given range, copying the range so that the reader does not depend on
    // this call.
    auto num = [](NumberRange r) { return [r](const json& x) { return fields::readFloat(x, r); }; };
    d.gravityScale = optional(v, "body.gravityScale", "gravityScale", 1.0f, num(kGravityScale));
    d.linearDamping = optional(v, "body.linearDamping", "linearDamping", 0.0f, num(kNonNegative));
    d.angularDamping = optional(v, "body.angularDamping", "angularDamping", 0.0f, num(kNonNegative));
    d.fixedRotation = optional(v, "body.fixedRotation", "fixedRotation", false, fields::readBool);
    d.continuous = optional(v, "body.continuous", "continuous", false, fields::readBool);
    d.lockY = optional(v, "body.lockY", "lockY", false, fields::readBool);
    // 0 is let through on purpose: it asks for the mass to be worked out from the colliders.
    d.mass = optional(v, "body.mass", "mass", 0.0f, zeroOr(kPositive));
    d.velocity =
        optional(v, "body.velocity", "velocity", Vec2{}, [](const json& x) { return fields::readVec2(x, kVelocity); });
  }

  void parseColliders(const json& v, GameObject& o) {
    if (!v.is_array()) fail("colliders", "expected a list of colliders");
    for (std::size_t i = 0; i < v.size(); ++i) {
      const std::string name = "colliders[" + std::to_string(i) + "]";
      const json& c = v[i];
      section(name, c,
              {"shape", "size", "radius", "offset", "friction", "restitution", "restitutionThreshold", "density",
               "trigger"});
      auto collider = std::make_unique<Collider>();
      ColliderDef& d = collider->def;
      // Gives defaults in unscaled units: a sprite of 2 x 1 units leads to a box of 2 x 1 or a
      // circle of radius 1. Without a sprite the base is 1 x 1, so the circle's radius is 0.5.
      const Vec2 spriteSize = o.sprite_ && o.sprite_->sprite ? o.sprite_->sprite->worldSize() : Vec2{1, 1};
      const std::string shape = optional(c, name + ".shape", "shape", std::string("box"), fields::readString);
      if (shape == "box")
        d.shape = ShapeKind::Box;
      else if (shape == "circle")
        d.shape = ShapeKind::Circle;
      else
        fail(name + ".shape", "expected \"box\" or \"circle\", got \"" + shape + "\"");
      auto num = [](NumberRange r) { return [r](const json& x) { return fields::readFloat(x, r); }; };
      // Size and radius are both read and checked whatever the shape is, but the geometry check
      // uses only the one that belongs to the shape.
      d.size =
          optional(c, name + ".size", "size", spriteSize, [](const json& x) { return fields::readVec2(x, kPositive); });
      d.radius = optional(c, name + ".radius", "radius", spriteSize.x * 0.5f, num(kPositive));
      d.offset = optional(c, name + ".offset", "offset", Vec2{},
                          [](const json& x) { return fields::readVec2(x, kWorldCoordinate); });
      d.friction = optional(c, name + ".friction", "friction", 0.4f, num(kNonNegative));
      d.restitution = optional(c, name + ".restitution", "restitution", 0.0f, num(kNonNegative));
      d.restitutionThreshold =
          optional(c, name + ".restitutionThreshold", "restitutionThreshold", 1.0f, num(kNonNegative));
      d.density = optional(c, name + ".density", "density", 1.0f, zeroOr(kPositive));
      d.trigger = optional(c, name + ".trigger", "trigger", false, fields::readBool);
      // Has to follow the reading of shape, size, radius and offset, all of which it uses.
      checkColliderGeometry(o, d, name);
      o.colliders_.push_back(std::move(collider));
    }
  }

  // The collider as the physics will get it, scaled with its object: sides Box2D can
  // work with, and on a moving body close enough to the body's centre.
  void checkColliderGeometry(const GameObject& o, const ColliderDef& d, const std::string& name) const {
    // The scale may be negative to mirror the object, but a side is a length, so the sign is
    // dropped.
    const float sx = std::fabs(o.scale_.x), sy = std::fabs(o.scale_.y);
    const bool box = d.shape == ShapeKind::Box;
    // A box scales per axis: 1 x 2 under a scale of 2 x 3 becomes 2 x 6. A circle cannot stretch,
    // so it takes the larger scale and is measured by its diameter: radius 0.5 under the same
    // scale gives 2 * 0.5 * 3 = 3 on both sides.
    const Vec2 sides = box ? Vec2{d.size.x * sx, d.size.y * sy} : Vec2{1, 1} * (2 * d.radius * std::max(sx, sy));
    const std::string sizeField = name + (box ? ".size" : ".radius");
    for (float side : {sides.x, sides.y})
      if (side < kColliderSide.min || side > kColliderSide.max)
        fail(sizeField, "the collider is " + shortNumber(sides.x) + " x " + shortNumber(sides.y) +
                            " units with its object's scale; its sides must be " + shortNumber(kColliderSide.min) +
                            " to " + shortNumber(kColliderSide.max) + " units");
    // The offset limit concerns the inertia of moving bodies, so objects with no body, or a static
    // or kinematic one, are done here.
    if (!o.body_ || o.body_->def.type != BodyType::Dynamic) return;
    const Vec2 offset{d.offset.x * o.scale_.x, d.offset.y * o.scale_.y};
    // For sides of 0.2 x 1 the shorter is 0.2, so the offset may be up to 100 * 0.2 = 20 units.
    // The offset is scaled too, so a large object scale can push a collider over the limit only if
    // its shorter side does not grow as much.
    if (offset.length() > kColliderReach * std::min(sides.x, sides.y))
      fail(name + ".offset", "a moving body's collider sits at most " + shortNumber(kColliderReach) +
                                 " times its shorter side from the body's centre");
  }

  void parseLabel(const json& v, GameObject& o) {
    section("label", v, {"text", "position", "size", "align", "color"});
    o.label_ = std::make_unique<TextLabel>();
    o.label_->text = optional(v, "label.text", "text", std::string(), fields::readString);
    // Measured on the screen, unlike the object's own position, which is in world units. The
    // default is the middle of the screen.
    o.label_->position = optional(v, "label.position", "position", Vec2{kScreenWidth * 0.5f, kScreenHeight * 0.5f},
                                  [](const json& x) { return fields::readVec2(x); });
    o.label_->size = optional(v, "label.size", "size", 40.0f, [](const json& x) {
      return fields::readFloat(x, {4, 400});
    });
    o.label_->align = optional(v, "label.align", "align", TextAlign::Center, readAlign);
    o.label_->color = optional(v, "label.color", "color", Color{}, readColor);
  }

  void parseButton(const json& v, GameObject& o, ObjectPrototype& out) {
    section("button", v,
            {"rect", "hitRect", "text", "textSize", "textColor", "panel", "panelColor", "target", "behaviour", "method",
             "keys", "focusable", "sound"});
    o.button_ = std::make_unique<Button>();
    Button& b = *o.button_;
    auto* rect = find(v, "rect");
    if (!rect) fail("button.rect", "missing");
    b.rect = field("button.rect", [&] { return readRect(*rect); });
    // Read after rect, which serves both as the default and as the area to enclose. For a rect of
    // [100, 100, 200, 80], a hitRect of [90, 90, 220, 100] passes: it starts before 100 on both
    // axes and ends at 310 and 190, beyond 300 and 180.
    b.hitRect = optional(v, "button.hitRect", "hitRect", b.rect, [&](const json& x) {
      const Rect hit = readRect(x);
      const bool holdsRect = hit.x <= b.rect.x && hit.y <= b.rect.y && hit.x + hit.w >= b.rect.x + b.rect.w &&
                             hit.y + hit.h >= b.rect.y + b.rect.h;
      if (!holdsRect) throw FieldError("must hold the button's rect, got " + x.dump());
      return hit;
    });
    b.text = optional(v, "button.text", "text", std::string(), fields::readString);
    b.textSize = optional(v, "button.textSize", "textSize", 44.0f, [](const json& x) {
      return fields::readFloat(x, {4, 400});
    });
    b.textColor = optional(v, "button.textColor", "textColor", Color{}, readColor);
    b.panel = optional(v, "button.panel", "panel", SpriteRef{},
                       [&](const json& x) { return loader_.sprite(fields::readString(x)); });
    // The fallback is the value a new Button starts with, so that default is kept in one place.
    b.panelColor = optional(v, "button.panelColor", "panelColor", b.panelColor, readColor);
    b.pressSound =
        optional(v, "button.sound", "sound", AudioClip{}, [&](const json& x) { return fields::readSound(x, *this); });
    b.behaviour = optional(v, "button.behaviour", "behaviour", std::string(), fields::readString);
    b.method = optional(v, "button.method", "method", std::string(), fields::readString);
    b.keys = optional(v, "button.keys", "keys", std::vector<std::string>{}, [](const json& x) {
      // Needed before the loop, because iterating over a single JSON value visits that value once:
      // a bare string would pass for a list of one key.
      if (!x.is_array()) throw FieldError("expected a list of key names, got " + x.dump());
      std::vector<std::string> keys;
      for (const json& key : x) keys.push_back(fields::readString(key));
      return keys;
    });
    b.focusable = optional(v, "button.focusable", "focusable", true, fields::readBool);
    // A button with no target calls a behaviour on its own object.
    const std::string target = optional(v, "button.target", "target", o.name_, fields::readString);
    // Both start out empty when absent, so this one test covers a field left out and a field set
    // to an empty string.
    if (b.behaviour.empty() || b.method.empty()) fail("button", "needs a \"behaviour\" and a \"method\" to call");
    // The behaviour and method are looked up while loading, so a misspelt name stops the load and
    // does not wait for a press.
    const BehaviourType* type = loader_.registry_.find(b.behaviour);
    if (!type) fail("button.behaviour", "unknown behaviour \"" + b.behaviour + "\"");
    if (!type->methods.count(b.method))
      fail("button.method", "behaviour " + b.behaviour + " has no method \"" + b.method + "\" to call");
    // A button refers to an object by name even when it leaves out the target, so no template can
    // hold a button.
    if (inTemplate_) fail("button.target", "a template cannot refer to scene objects");
    // The SIZE_MAX index and null field mark a reference that belongs to the button and not to a
    // behaviour; scene() relies on the null field to name "button.target" in its error.
    out.references.push_back({SIZE_MAX, nullptr, target});
  }

  void parseParticles(const json& v, GameObject& o) {
    section("particles", v, {"count", "speed", "lifetime", "size", "color", "sprite", "gravity"});
    o.particles_ = std::make_unique<ParticleBurst>();
    ParticleBurst& p = *o.particles_;
    // Here and below, an absent field keeps the value that ParticleBurst starts with, except for
    // the sprite, which becomes an empty reference.
    p.count = optional(v, "particles.count", "count", p.count, [](const json& x) {
      return fields::readInt(x, {1, 500});
    });
    auto num = [](NumberRange r) { return [r](const json& x) { return fields::readFloat(x, r); }; };
    p.speed = optional(v, "particles.speed", "speed", p.speed, num(kNonNegative));
    p.lifetime = optional(v, "particles.lifetime", "lifetime", p.lifetime, num(kParticleLifetime));
    p.size = optional(v, "particles.size", "size", p.size, num(kPositive));
    p.color = optional(v, "particles.color", "color", p.color, readColor);
    p.gravity = optional(v, "particles.gravity", "gravity", p.gravity, num({}));
    p.sprite = optional(v, "particles.sprite", "sprite", SpriteRef{},
                        [&](const json& x) { return loader_.sprite(fields::readString(x)); });
  }

  void parseBehaviours(const json& v, GameObject& o, ObjectPrototype& out) {
    if (!v.is_array()) fail("behaviours", "expected a list of behaviours");
    for (std::size_t i = 0; i < v.size(); ++i) {
      const json& b = v[i];
      const std::string at = "behaviours[" + std::to_string(i) + "]";
      section(at, b, {"type", "fields"});
      auto* typeName = find(b, "type");
      if (!typeName) fail(at + ".type", "missing");
      const std::string name = field(at + ".type", [&] { return fields::readString(*typeName); });
      const BehaviourType* type = loader_.registry_.find(name);
      if (!type) fail(at + ".type", "unknown behaviour \"" + name + "\"");
      // The new behaviour is set up with its owner and type before any field is read. Fields the
      // file does not mention keep the values create() gave them.
      auto behaviour = type->create();
      behaviour->owner_ = &o;
      behaviour->type_ = type;
      if (auto* values = find(b, "fields")) {
        if (!values->is_object()) fail(name, "expected an object of field values");
        for (const auto& item : values->items()) {
          const FieldInfo* info = type->field(item.key());
          if (!info) fail(item.key(), "unknown field of " + name);
          // The behaviour joins the list only after its fields are read, so the current size is
          // the index it is about to get: 0 for the first. This and the field must be set before
          // the reader runs, since referObject() copies them.
          currentBehaviour_ = o.behaviours_.size();
          currentField_ = info;
          // Errors carry the bare field name, without the behaviour's place in the list. The
          // reader gets this parser as its context, through which it can reach sprites, sounds,
          // templates and scene objects.
          field(item.key(), [&] {
            info->read(*behaviour, item.value(), *this);
            return 0;
          });
        }
      }
      o.behaviours_.push_back(std::move(behaviour));
    }
    (void)out;
  }

  SceneLoader& loader_;
  std::string file_;
  bool inTemplate_;
  std::string object_;
  ObjectPrototype* prototype_ = nullptr;
  std::size_t currentBehaviour_ = 0;
  const FieldInfo* currentField_ = nullptr;
};

// A faulty config throws from here, so no loader exists without a config that passed its checks.
SceneLoader::SceneLoader(std::string assetsDir, const BehaviourRegistry& registry)
    : assetsDir_(std::move(assetsDir)), registry_(registry) {
  readConfig();
}

void SceneLoader::readConfig() {
  const std::string path = assetsDir_ + "/config.json";
  config_.path = path;
  std::error_code ec;
  // The config is optional: without the file the defaults of config_ stand. An error while looking
  // for it counts as absence.
  if (!fs::exists(path, ec)) return;
  const auto doc = parseJsonFile(path);
  auto fail = [&](const std::string& field, const std::string& message) {
    throw LoadError(path + ": field '" + field + "': " + message);
  };
  if (!doc.is_object()) throw LoadError(path + ": expected an object");
  if (auto it = doc.find("layers"); it != doc.end()) {
    if (!it->is_array() || it->empty() || it->size() > kLayerCount) fail("layers", "expected 1 to 32 layer names");
    // The file's list replaces the default layers and does not add to them. An object's layer is
    // its index in this list, so the order of names matters.
    config_.layerNames.clear();
    for (auto& name : *it) {
      if (!name.is_string()) fail("layers", "expected layer names, got " + name.dump());
      config_.layerNames.push_back(name.get<std::string>());
    }
  }
  // Comes after the layers because the names are turned into indices here. A pair may name the
  // same layer twice.
  if (auto it = doc.find("ignoreCollisions"); it != doc.end()) {
    if (!it->is_array()) fail("ignoreCollisions", "expected a list of layer pairs");
    for (auto& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        fail("ignoreCollisions", "expected [\"layer\", \"layer\"], got " + pair.dump());
      const int a = config_.layerIndex(pair[0].get<std::string>()), b = config_.layerIndex(pair[1].get<std::string>());
      if (a < 0 || b < 0) fail("ignoreCollisions", "unknown layer in " + pair.dump());
      config_.ignoredLayerPairs.emplace_back(a, b);
    }
  }
  if (auto it = doc.find("settings"); it != doc.end()) {
    if (!it->is_object()) fail("settings", "expected an object");
    for (auto& [key, value] : it->items()) {
      // The entry holds whether it is a number, its text and its value: 3 is stored as {true, "3",
      // 3.0} and "hi" as {false, "hi", 0.0}. Booleans, null, lists and objects are refused.
      if (value.is_string())
        config_.settings[key] = {false, value.get<std::string>(), 0.0};
      else if (value.is_number())
        config_.settings[key] = {true, value.dump(), value.get<double>()};
      else
        fail("settings." + key, "expected a text or a number");
    }
  }
  if (auto it = doc.find("houseAds"); it != doc.end()) {
    if (!it->is_object()) fail("houseAds", "expected an object of creatives");
    for (auto& [creative, ad] : it->items()) {
      const std::string where = "houseAds." + creative;
      if (!ad.is_object()) fail(where, "expected {\"link\": ..., \"callToAction\": [x, y, width, height]}");
      for (auto& item : ad.items())
        if (item.key() != "link" && item.key() != "callToAction") fail(where + "." + item.key(), "unknown field");
      DataConfig::HouseAd entry{creative, {}, {}};
      const auto link = ad.find("link");
      // The tests must run in this order, since get<std::string>() throws its own JSON exception
      // on a value that is not a string.
      if (link == ad.end() || !link->is_string() || !webAddress(link->get<std::string>()))
        fail(where + ".link", "expected an http:// or https:// address");
      entry.link = link->get<std::string>();
      const auto action = ad.find("callToAction");
      if (action == ad.end()) fail(where + ".callToAction", "missing");
      // readRect() reports only the complaint, and here there is no ObjectParser to add the place,
      // so it is done by hand.
      try {
        entry.callToAction = readRect(*action);
      } catch (const FieldError& e) {
        fail(where + ".callToAction", e.what());
      }
      const Rect& r = entry.callToAction;
      // Touching the edge is allowed: [600, 1200, 120, 80] ends exactly at 720 and 1280 and
      // passes. readRect() has already made sure the width and height are positive.
      if (r.x < 0 || r.y < 0 || r.x + r.w > kScreenWidth || r.y + r.h > kScreenHeight)
        fail(where + ".callToAction", "must lie on the 720 x 1280 screen, got " + action->dump());
      config_.houseAds.push_back(std::move(entry));
    }
  }
}

// A name ending in .json is a scene file given by its path (tests and the command line).
std::string SceneLoader::scenePath(const std::string& name) const {
  // The length test keeps the bare name ".json" from being taken for a path.
  if (name.size() > 5 && name.ends_with(".json")) return name;
  return assetsDir_ + "/scenes/" + name + ".json";
}
std::string SceneLoader::templatePath(const std::string& name) const {
  return assetsDir_ + "/templates/" + name + ".json";
}

namespace {
// Any ".." is refused, even inside a longer name, so "a..b" is not accepted either.
bool safeName(const std::string& name) {
  // Asset names come from data and scripts: keep them inside their folder.
  return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}
}  // namespace

// An empty result means the name itself is not acceptable. Whether the file exists is not checked
// here; sound() does that.
std::optional<std::string> SceneLoader::soundFile(const std::string& name) const {
  if (!safeName(name)) return std::nullopt;
  return assetsDir_ + "/sounds/" + name + ".wav";
}

// Only confirms that the file is there and returns its name; the audio data is not read, so a
// damaged file is not noticed at this point. It throws FieldError so that the caller can add the
// field.
AudioClip SceneLoader::sound(const std::string& name) const {
  const auto file = soundFile(name);
  std::error_code ec;
  if (!file) throw FieldError("\"" + name + "\" is not a sound name");
  if (!fs::is_regular_file(*file, ec)) throw FieldError("sound \"" + name + "\" not found (" + *file + ")");
  return {name};
}

// Loads everything through the same caches the game uses and stops at the first fault by throwing.
// The sprite table is read explicitly because it would otherwise be checked only if some object
// used a sprite. Images that no template or scene names are not opened.
void SceneLoader::checkEveryFile() {
  readSpriteTable();
  for (auto& name : templateNames()) findTemplate(name);
  for (auto& name : sceneNames()) scene(name);
}

void SceneLoader::readSpriteTable() {
  // The flag is set only at the end, so a table with a fault throws again on the next call, while
  // an absent table is looked for just once.
  if (spriteTableRead_) return;
  const std::string tablePath = assetsDir_ + "/sprites/sprites.json";
  std::error_code ec;
  if (fs::exists(tablePath, ec)) {
    const json table = parseJsonFile(tablePath);
    if (!table.is_object()) throw LoadError(tablePath + ": expected an object of sprite names");
    for (auto& [key, value] : table.items()) {
      const std::string at = tablePath + ": sprite '" + key + "': field 'pixelsPerUnit': ";
      // contains() is asked first because operator[] on a const JSON object requires the key to
      // exist.
      if (!value.is_object() || !value.contains("pixelsPerUnit")) throw LoadError(at + "missing");
      try {
        pixelsPerUnit_[key] = fields::readFloat(value["pixelsPerUnit"], kPixelsPerUnit);
      } catch (const FieldError& e) {
        throw LoadError(at + e.what());
      }
    }
  }
  spriteTableRead_ = true;
}

// Gives every user of a name the same shared Sprite. Only the image's size is read here, not its
// pixels. A sprite is cached once all checks pass, so a failed one is tried again on the next
// request.
SpriteRef SceneLoader::sprite(const std::string& name) {
  if (auto it = sprites_.find(name); it != sprites_.end()) return it->second;
  readSpriteTable();
  if (!safeName(name)) throw FieldError("\"" + name + "\" is not a sprite name");
  const std::string path = assetsDir_ + "/sprites/" + name + ".png";
  auto sprite = std::make_shared<Sprite>();
  sprite->name = name;
  const auto size = pngFileSize(path);
  if (!size) throw FieldError("sprite \"" + name + "\" not found or not a PNG (" + path + ")");
  const auto [width, height] = *size;
  // Checked before the sizes are cast to int below.
  if (width > kLargestSpritePixels || height > kLargestSpritePixels)
    throw FieldError("sprite \"" + name + "\" is " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels; sprites are at most " + std::to_string(kLargestSpritePixels) + " pixels across (" +
                     path + ")");
  sprite->widthPx = static_cast<int>(width);
  sprite->heightPx = static_cast<int>(height);
  // A sprite with no entry in the table keeps the pixelsPerUnit that a new Sprite starts with.
  if (auto it = pixelsPerUnit_.find(name); it != pixelsPerUnit_.end()) sprite->pixelsPerUnit = it->second;
  sprites_[name] = sprite;
  return sprite;
}

// Returns a reference into the cache. The map holds pointers, so the template does not move when
// others are added, and the parser can hand out its address.
Template& SceneLoader::findTemplate(const std::string& name) {
  if (auto it = templates_.find(name); it != templates_.end()) return *it->second;
  const std::string path = templatePath(name);
  if (!safeName(name)) throw LoadError(path + ": not a template name");
  // The list holds the templates being loaded right now, outermost first. If a refers to b and b
  // back to a, it reads [a, b] when a is asked for again, and the load fails here and does not
  // recurse without end.
  if (std::find(loadingTemplates_.begin(), loadingTemplates_.end(), name) != loadingTemplates_.end())
    throw LoadError(path + ": the template refers to itself");
  loadingTemplates_.push_back(name);
  // Takes the name off on every way out, including a throw. Otherwise a template that failed once
  // would be reported as referring to itself on the next try. Nested loads remove their own names
  // first, so the last entry is always this one.
  struct PopOnExit {
    std::vector<std::string>& stack;
    ~PopOnExit() { stack.pop_back(); }
  } pop{loadingTemplates_};
  std::error_code ec;
  if (!fs::exists(path, ec)) throw LoadError(path + ": no such template");
  const json desc = parseJsonFile(path);
  ObjectParser parser(*this, path, true);
  auto prototype = parser.parse(desc, name);
  auto tmpl = std::make_unique<Template>();
  tmpl->name = name;
  // Only the object is kept. The prototype's list of references is empty here, because the parser
  // refuses them in templates.
  tmpl->prototype = std::move(prototype.object);
  // Stored only after parsing has succeeded, so the cache never holds half a template.
  return *(templates_[name] = std::move(tmpl));
}

// Loads a scene in two passes: the first reads the camera and all objects, the second checks the
// references between them. The result is cached under the name as it was asked for.
const SceneData& SceneLoader::scene(const std::string& name) {
  if (auto it = scenes_.find(name); it != scenes_.end()) return *it->second;
  const std::string path = scenePath(name);
  // The path equals the name only when a .json path was given, and such a path may contain
  // folders. Plain names must stay within the scenes folder.
  if (!safeName(name) && path != name) throw LoadError(path + ": not a scene name");
  std::error_code ec;
  if (!fs::exists(path, ec)) throw LoadError(path + ": no such scene");
  const json doc = parseJsonFile(path);
  if (!doc.is_object()) throw LoadError(path + ": expected an object with \"camera\" and \"objects\"");
  for (auto& [key, _] : doc.items())
    if (key != "camera" && key != "objects") throw LoadError(path + ": field '" + key + "': unknown field");

  auto data = std::make_unique<SceneData>();
  data->name = name;
  // Used only for its fail(). No object is being read, so its messages name just the file and the
  // field.
  ObjectParser sceneFields(*this, path, false);
  if (auto it = doc.find("camera"); it != doc.end()) {
    const json& cam = *it;
    if (!cam.is_object()) sceneFields.fail("camera", "expected an object");
    for (auto& [key, value] : cam.items()) {
      // Unknown keys are thrown as FieldError too, so that one handler adds the "camera." prefix
      // to every fault. Without a camera entry, the defaults of SceneData stay in force.
      try {
        if (key == "orthographicSize")
          data->camera.orthographicSize = fields::readFloat(value, kCameraSize);
        else if (key == "position")
          data->camera.position = fields::readVec2(value, kWorldCoordinate);
        else if (key == "background")
          data->camera.background = readColor(value);
        else
          throw FieldError("unknown field");
      } catch (const FieldError& e) {
        sceneFields.fail("camera." + key, e.what());
      }
    }
  }
  auto objects = doc.find("objects");
  if (objects == doc.end() || !objects->is_array()) sceneFields.fail("objects", "expected a list of objects");
  for (auto& desc : *objects) {
    ObjectParser parser(*this, path, false);
    // The empty default name makes a name compulsory for every object in a scene.
    data->objects.push_back(parser.parse(desc, ""));
  }
  // Second phase: every reference must name an object of this file.
  for (auto& proto : data->objects) {
    for (auto& ref : proto.references) {
      // Runs after all objects are read, so an object may refer to one further down the list. One
      // match is enough; names shared by several objects are not refused here.
      const bool found = std::any_of(data->objects.begin(), data->objects.end(),
                                     [&](const ObjectPrototype& p) { return p.object->name() == ref.target; });
      if (!found) {
        const std::string fieldName = ref.field ? ref.field->name : "button.target";
        throw LoadError(path + ": object '" + proto.object->name() + "': field '" + fieldName +
                        "': no object named \"" + ref.target + "\" in this scene");
      }
    }
  }
  // A scene enters the cache only when its references hold. The cache owns it through a pointer,
  // so the returned reference stays good as more scenes are loaded.
  return *(scenes_[name] = std::move(data));
}

namespace {
// Gives the file names without the extension, "a.json" as "a", from this folder only and not from
// those below it. If the folder cannot be opened, the error code takes the fault and the list is
// empty.
std::vector<std::string> jsonStems(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  // A directory is listed in no particular order; sorting makes the result, and the order in which
  // checkEveryFile() works, the same on every machine.
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

std::vector<std::string> SceneLoader::sceneNames() const { return jsonStems(assetsDir_ + "/scenes"); }
std::vector<std::string> SceneLoader::templateNames() const { return jsonStems(assetsDir_ + "/templates"); }

}  // namespace engine
