// The 30 brick layouts, one per level: 8 rows (top first) of 11 columns (left to
// right, c = -5..+5). Cells: '.' empty, '1' single-hit brick, '2' two-hit brick,
// '#' indestructible brick.
#pragma once

#include <array>
#include <string_view>

inline constexpr int kLevelCount = 30;
inline constexpr int kLayoutRows = 8;
inline constexpr int kLayoutColumns = 11;

using LevelLayout = std::array<std::string_view, kLayoutRows>;
using LevelLayouts = std::array<LevelLayout, kLevelCount>;
extern const LevelLayouts levelLayouts;

// The layouts the level builder lays out: the game's own, unless a test plays on a
// field of its own.
inline const LevelLayouts* layoutsInPlay = &levelLayouts;

// The cell at column c (-5..+5) and row r (0..7) of level `level` (1..30).
inline char layoutCell(int level, int c, int r) {
  const int layout = level - 1, column = c + 5;
  const LevelLayout& rows = (*layoutsInPlay)[static_cast<std::size_t>(layout)];
  return rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(column)];
}
