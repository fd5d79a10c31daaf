// What the engine needs from the game's data: scenes, templates, sprites, sound files
// and the physics layers of the data config. The engine runs what this hands it and
// never reads a file itself; the loader in platform/assets is the implementation.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/camera.h"
#include "platform/engine/game_object.h"
#include "platform/engine/registry.h"

namespace engine {

// An object description loaded from a template file. Spawning copies the
// prototype as it stands, so values written into it apply to later copies.
struct Template {
  std::string name;
  std::unique_ptr<GameObject> prototype;
};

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

// The data config: named physics layers, the layer pairs that never collide, and the
// deployment settings (ad unit, leaderboard id, tuning of the service clients) as text.
struct DataConfig {
  struct Setting {
    bool isNumber;
    std::string text;  // a number as the file writes it
    double number;
  };
  std::string path;  // the file, for messages
  std::vector<std::string> layerNames{"default"};
  std::vector<std::pair<int, int>> ignoredLayerPairs;
  std::map<std::string, Setting> settings;
  // A house ad's call to action: a tap on `callToAction` (screen pixels) over the
  // creative `creative` (its file name without ".png") opens `link`, a web address.
  struct HouseAd {
    std::string creative;
    std::string link;
    Rect callToAction;
  };
  std::vector<HouseAd> houseAds;

  int layerIndex(std::string_view name) const {
    for (std::size_t i = 0; i < layerNames.size(); ++i)
      if (layerNames[i] == name) return static_cast<int>(i);
    return -1;
  }
};

// A failed load: one line naming the file, the object and the field.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class AssetLibrary {
 public:
  virtual ~AssetLibrary() = default;
  virtual const DataConfig& config() const = 0;
  // Each throws LoadError when the file is missing or broken.
  virtual const SceneData& scene(const std::string& name) = 0;
  virtual Template& findTemplate(const std::string& name) = 0;
  // Throws FieldError when there is no such sprite.
  virtual SpriteRef sprite(const std::string& name) = 0;
  // The sound file of a clip name, or nothing for a name that is not a clip's.
  virtual std::optional<std::string> soundFile(const std::string& name) const = 0;
  // Reads every scene, template and table up front, so broken data stops the game at
  // its start rather than in the middle of play (throws LoadError).
  virtual void checkEveryFile() = 0;
};

}  // namespace engine
