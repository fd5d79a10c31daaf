// Rebuilds the game's sprites, house ads and sounds under an assets directory.
// With --contact-sheet it also lays every image out on one PNG for review; with --app-icons
// it writes the web version's home-screen icons into a folder instead.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "artgen.h"

namespace fs = std::filesystem;

namespace {

// Builds the JSON by hand: a comma follows each entry but the last, and an empty list gives just
// the two braces. Names go in unescaped, so they must hold no quotes or backslashes.
void writeSpriteTable(const std::vector<artgen::Sprite>& sprites, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "{\n";
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    out << "  \"" << sprites[i].image.name << "\": {\"pixelsPerUnit\": " << sprites[i].pixelsPerUnit << "}"
        << (i + 1 < sprites.size() ? "," : "") << "\n";
  }
  out << "}\n";
  // Stream errors stick, so this one check also catches a file that failed to open.
  if (!out) throw std::runtime_error(path.string() + ": could not write the sprite table");
}

// Small images at full size and at half size (as a phone shows a 2x sprite); screen-sized ones
// at a quarter. The backdrop is a dark checkerboard close to the game's background.
artgen::Canvas contactSheet(const std::vector<const artgen::Image*>& images) {
  constexpr int kSheetWidth = 1600;
  constexpr int kGap = 12;
  struct Placed {
    artgen::Canvas canvas;
    int left;
    int top;
  };
  std::vector<Placed> placed;
  int x = kGap;
  int y = kGap;
  int rowHeight = 0;
  // Fills rows from left to right. An image stays in the row if its right edge plus the gap is
  // within 1600: at x = 1400 a width of 180 fits (1592), while 192 gives 1604 and starts a new row
  // below the tallest image of the current one.
  const auto put = [&](artgen::Canvas canvas) {
    if (x + canvas.width() + kGap > kSheetWidth) {
      x = kGap;
      y += rowHeight + kGap;
      rowHeight = 0;
    }
    rowHeight = std::max(rowHeight, canvas.height());
    // Read before the move below, which may leave the canvas empty.
    const int width = canvas.width();
    placed.push_back({std::move(canvas), x, y});
    x += width + kGap;
  };
  for (const artgen::Image* image : images) {
    if (image->canvas.height() > 640) {
      put(image->canvas.shrunk(4));
    } else {
      put(image->canvas.shrunk(1));
      put(image->canvas.shrunk(2));
    }
  }
  // The height is known only once everything is placed, so drawing waits until here; with no
  // images it is 12 + 0 + 12 = 24 pixels.
  artgen::Canvas sheet(kSheetWidth, y + rowHeight + kGap);
  const artgen::Color dark = artgen::hex(0x10193A);
  const artgen::Color light = artgen::hex(0x1C2954);
  // Squares of 16 pixels: point (20, 5) gives 1 + 0, odd, so dark; (20, 20) gives 1 + 1, even, so
  // light.
  sheet.fill(
      artgen::roundedRect(0, 0, static_cast<float>(sheet.width()), static_cast<float>(sheet.height()), 0),
      [=](artgen::Vec p) { return (static_cast<int>(p.x) / 16 + static_cast<int>(p.y) / 16) % 2 ? dark : light; });
  for (const Placed& p : placed) sheet.drawImage(p.canvas, p.left, p.top);
  return sheet;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--app-icons") {
    try {
      fs::create_directories(argv[2]);
      for (const artgen::Image& icon : artgen::makeAppIcons())
        icon.canvas.savePng((fs::path(argv[2]) / (icon.name + ".png")).string());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "artgen: %s\n", error.what());
      return 1;
    }
    return 0;
  }
  // The count is tested first, so argv[2] is read only when it exists.
  const bool withSheet = argc == 4 && std::string_view(argv[2]) == "--contact-sheet";
  if (argc != 2 && !withSheet) {
    std::fprintf(stderr, "usage: artgen ASSETS_DIR [--contact-sheet PNG] | artgen --app-icons DIR\n");
    // Wrong usage exits with 2, a failure while working with 1.
    return 2;
  }
  try {
    const fs::path assets = argv[1];
    // Made before any writing, since opening an output stream does not create missing folders;
    // existing ones are kept.
    for (const char* folder : {"sprites", "ads", "sounds"}) fs::create_directories(assets / folder);
    const std::vector<artgen::Sprite> sprites = artgen::makeSprites();
    const std::vector<artgen::Image> ads = artgen::makeHouseAds();
    // Holds pointers into the two vectors above, which must stay unchanged and alive until the
    // contact sheet is drawn.
    std::vector<const artgen::Image*> all;
    for (const artgen::Sprite& sprite : sprites) {
      sprite.image.canvas.savePng((assets / "sprites" / (sprite.image.name + ".png")).string());
      all.push_back(&sprite.image);
    }
    writeSpriteTable(sprites, assets / "sprites" / "sprites.json");
    for (const artgen::Image& ad : ads) {
      ad.canvas.savePng((assets / "ads" / (ad.name + ".png")).string());
      all.push_back(&ad);
    }
    artgen::writeBreakSound(assets / "sounds" / "break_sound.wav");
    if (withSheet) contactSheet(all).savePng(argv[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "artgen: %s\n", error.what());
    return 1;
  }
  return 0;
}
