// Reads scenes (assets/scenes/NAME.json), templates (assets/templates/NAME.json),
// sprites (assets/sprites/NAME.png with assets/sprites/sprites.json) and the data config
// (assets/config.json) into detached prototypes, and checks that the sounds they name
// exist (assets/sounds/NAME.wav). A file loads as a whole or not at all: the first fault
// ends the load with one message naming the file, the object and the field.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/engine/asset_library.h"

namespace engine {

class SceneLoader final : public AssetLibrary {
 public:
  // Reads the data config (assets/config.json) at once: throws LoadError when it is
  // broken. Behaviours are looked up in `registry` as files load.
  SceneLoader(std::string assetsDir, const BehaviourRegistry& registry);

  const DataConfig& config() const override { return config_; }
  const SceneData& scene(const std::string& name) override;
  Template& findTemplate(const std::string& name) override;
  SpriteRef sprite(const std::string& name) override;
  std::optional<std::string> soundFile(const std::string& name) const override;
  void checkEveryFile() override;
  std::vector<std::string> sceneNames() const;
  std::vector<std::string> templateNames() const;

 private:
  friend class ObjectParser;
  std::string scenePath(const std::string& name) const;
  std::string templatePath(const std::string& name) const;
  void readConfig();
  // Reads assets/sprites/sprites.json, once (throws LoadError).
  void readSpriteTable();
  // A clip of assets/sounds/NAME.wav; throws FieldError when there is no such file.
  AudioClip sound(const std::string& name) const;

  std::string assetsDir_;
  const BehaviourRegistry& registry_;
  DataConfig config_;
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
