// The power-ups' pictures as a phone shows them: big enough to recognise, helpful and
// harmful ones in different colour families, and no two alike, nor like the paddle.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

json readJson(const std::string& relative) {
  std::ifstream in(std::string(BRICKFALL_ASSETS_DIR) + "/" + relative);
  return json::parse(in);
}

struct Look {
  std::string name;
  float worldWidth = 0, worldHeight = 0;
  double r = 0, g = 0, b = 0;  // the body's mean colour: opaque, coloured pixels (not the white symbol)
};

Look lookOf(const std::string& sprite) {
  Look look{sprite};
  SDL_Surface* file = IMG_Load((std::string(BRICKFALL_ASSETS_DIR) + "/sprites/" + sprite + ".png").c_str());
  if (!file) return look;
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(file, SDL_PIXELFORMAT_RGBA32, 0);
  const float pixelsPerUnit = readJson("sprites/sprites.json")[sprite]["pixelsPerUnit"];
  look.worldWidth = static_cast<float>(rgba->w) / pixelsPerUnit;
  look.worldHeight = static_cast<float>(rgba->h) / pixelsPerUnit;
  int count = 0;
  for (int y = 0; y < rgba->h; ++y) {
    const auto* row = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch;
    for (int x = 0; x < rgba->w; ++x) {
      const Uint8* p = row + x * 4;
      const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
      if (p[3] < 250 || spread < 40) continue;
      look.r += p[0];
      look.g += p[1];
      look.b += p[2];
      ++count;
    }
  }
  if (count > 0) {
    look.r /= count;
    look.g /= count;
    look.b /= count;
  }
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(file);
  return look;
}

double distance(const Look& a, const Look& b) { return std::hypot(a.r - b.r, a.g - b.g, a.b - b.b); }

bool warm(const Look& l) { return l.r > l.g && l.r > l.b; }

}  // namespace

TEST(PowerUpSprites, ReadAtAGlanceOnAPhone) {
  // A 390-px-wide phone shows the field's 9 world units across 390 CSS px.
  constexpr float kCssPxPerUnit = 390.0f / 9.0f;
  std::vector<Look> items;
  for (const char* name : {"item_ball", "item_paddle", "item_paddle_short", "item_through_ball", "item_fire_ball",
                           "item_liveup", "item_reset_ball"}) {
    SCOPED_TRACE(name);
    const json item = readJson(std::string("templates/") + name + ".json");
    Look look = lookOf(item["sprite"]["name"]);
    EXPECT_GE(look.worldWidth * kCssPxPerUnit, 36.0f);
    EXPECT_GE(look.worldHeight * kCssPxPerUnit, 18.0f);
    // The catch sound says which family it belongs to.
    const bool harmful = item["behaviours"][0]["fields"]["catchSound"] == "item_bad";
    EXPECT_EQ(warm(look), harmful) << (harmful ? "a harmful power-up in a cool colour"
                                               : "a helpful power-up in a warm colour")
                                   << ": " << look.r << ", " << look.g << ", " << look.b;
    items.push_back(look);
  }
  const Look paddle = lookOf("paddle");
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_GT(distance(items[i], paddle), 60.0) << items[i].name << " looks like the paddle";
    for (std::size_t j = i + 1; j < items.size(); ++j)
      EXPECT_GT(distance(items[i], items[j]), 60.0) << items[i].name << " looks like " << items[j].name;
  }
}
