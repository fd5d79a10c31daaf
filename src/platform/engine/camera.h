// The orthographic main camera: `orthographicSize` is half the visible height in
// world units; the width follows from the 9:16 logical screen.
#pragma once

#include "platform/core/math.h"

namespace engine {

struct Camera {
  float orthographicSize = 8.0f;
  Vec2 position;
  Color background{12, 14, 28, 255};

  float halfWidth() const { return orthographicSize * kScreenWidth / static_cast<float>(kScreenHeight); }
  float pixelsPerUnit() const { return kScreenHeight / (2.0f * orthographicSize); }
  Vec2 screenToWorld(Vec2 screen) const {
    return {position.x + (screen.x / kScreenWidth - 0.5f) * 2.0f * halfWidth(),
            position.y + (0.5f - screen.y / kScreenHeight) * 2.0f * orthographicSize};
  }
  Vec2 worldToScreen(Vec2 world) const {
    return {((world.x - position.x) / (2.0f * halfWidth()) + 0.5f) * kScreenWidth,
            (0.5f - (world.y - position.y) / (2.0f * orthographicSize)) * kScreenHeight};
  }
  // A world rectangle (min corner at the bottom left) as a screen rectangle.
  Rect worldToScreen(Rect world) const {
    const Vec2 topLeft = worldToScreen(Vec2{world.x, world.y + world.h});
    const float ppu = pixelsPerUnit();
    return {topLeft.x, topLeft.y, world.w * ppu, world.h * ppu};
  }
};

}  // namespace engine
