// Reads scenes (assets/scenes/NAME.json), templates (assets/templates/NAME.json) and
// sprites (assets/sprites/NAME.png with assets/sprites/sprites.json) into detached
// prototypes. A file loads as a whole or not at all: the first fault ends the load
// with one message naming the file, the object and the field.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/engine/camera.h"
#include "platform/engine/engine.h"

namespace engine {

// A reference from a behaviour field or a button to another object of the same scene.
struct PendingReference {
  std::size_t behaviourIndex;  // SIZE_MAX: the object's button target
  const FieldInfo* field;
  std::string target;
};

struct ObjectPrototype {
  std::unique_ptr<GameObject> object;
  std::vector<PendingReference> references;
};

struct SceneData {
  std::string name;
  Camera camera;
  std::vector<ObjectPrototype> objects;
};

class SceneLoader {
 public:
  SceneLoader(Engine& engine, std::string assetsDir);

  const SceneData& scene(const std::string& name);
  Template& findTemplate(const std::string& name);
  SpriteRef sprite(const std::string& name);  // throws FieldError when missing
  // Reads assets/sprites/sprites.json, once (throws LoadError).
  void readSpriteTable();
  std::vector<std::string> sceneNames() const;
  std::vector<std::string> templateNames() const;

 private:
  friend class ObjectParser;
  std::string scenePath(const std::string& name) const;
  std::string templatePath(const std::string& name) const;

  Engine& engine_;
  std::string assetsDir_;
  std::map<std::string, float> pixelsPerUnit_;
  bool spriteTableRead_ = false;
  std::map<std::string, SpriteRef> sprites_;
  std::map<std::string, std::unique_ptr<SceneData>> scenes_;
  std::map<std::string, std::unique_ptr<Template>> templates_;
  std::vector<std::string> loadingTemplates_;  // to catch a template that contains itself
};

// Reads a whole text file; throws LoadError naming it when it cannot be read.
std::string readTextFile(const std::string& path);
// Parses JSON; throws LoadError with the file, line and column of a syntax error.
nlohmann::json parseJsonFile(const std::string& path);

}  // namespace engine
