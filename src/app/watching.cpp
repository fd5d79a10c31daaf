#include "app/watching.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The bar lies along the bottom of the 720 x 1280 screen, below the paddle's line.
constexpr float kBarTop = 1188.0f;
constexpr float kButtonTop = 1224.0f;
constexpr float kButtonHeight = 50.0f;

enum class Control { Pause, Speed1, Speed2, Speed4, NextLevel, Leave };
struct Button {
  Control control;
  float x, w;
};
constexpr std::array<Button, 6> kButtons = {{{Control::Pause, 15, 100},
                                             {Control::Speed1, 127, 80},
                                             {Control::Speed2, 219, 80},
                                             {Control::Speed4, 311, 80},
                                             {Control::NextLevel, 403, 170},
                                             {Control::Leave, 585, 120}}};

engine::Rect rectOf(const Button& b) { return {b.x, kButtonTop, b.w, kButtonHeight}; }

// Three seconds of a 60 Hz screen: long enough to reach for a button.
constexpr int kControlsShownFrames = 180;
// Without the controls, the run's name stands in the gap between the HUD and the top row
// of bricks.
constexpr engine::Rect kNameLine{200, 80, 320, 28};

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "20261225-110000-000" as "25 Dec 11:00"; a stamp of another shape as it stands.
std::string finishedAt(const std::string& stamp) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool digits = stamp.size() >= 13 && stamp[8] == '-' && std::all_of(stamp.begin(), stamp.begin() + 8, digit) &&
                      std::all_of(stamp.begin() + 9, stamp.begin() + 13, digit);
  const int month = digits ? std::stoi(stamp.substr(4, 2)) : 0;
  if (month < 1 || month > 12) return stamp;
  return std::to_string(std::stoi(stamp.substr(6, 2))) + " " + kMonths[month - 1] + " " + stamp.substr(9, 2) + ":" +
         stamp.substr(11, 2);
}

}  // namespace

std::optional<std::size_t> keptRunRank(const std::string& watch) {
  if (watch == "best") return 1;
  if (!watch.starts_with("best:")) return std::nullopt;
  std::size_t rank = 0;
  const char* end = watch.data() + watch.size();
  const auto [at, ec] = std::from_chars(watch.data() + 5, end, rank);
  if (ec != std::errc() || at != end || rank == 0) return std::nullopt;
  return rank;
}

std::vector<gameservices::KeptGame> keptGamesBestFirst(const std::string& dir) {
  // Kept games are named by when they finished (UTC) and their score:
  // 20261225-110000-000-score-9450.replay.
  std::vector<gameservices::KeptGame> kept;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    const auto at = name.rfind("-score-");
    if (!entry.is_regular_file() || entry.path().extension() != ".replay" || at == std::string::npos) continue;
    std::int64_t score = 0;
    const char* first = name.data() + at + 7;
    const char* last = name.data() + name.size() - 7;  // before ".replay"
    if (std::from_chars(first, last, score).ptr != last) continue;
    kept.push_back({entry.path().string(), finishedAt(name.substr(0, at)), score});
  }
  std::sort(kept.begin(), kept.end(), [](const gameservices::KeptGame& a, const gameservices::KeptGame& b) {
    return a.score != b.score ? a.score > b.score : a.file > b.file;
  });
  return kept;
}

std::vector<std::string> keptRunsBestFirst(const std::string& dir) {
  std::vector<std::string> out;
  for (gameservices::KeptGame& game : keptGamesBestFirst(dir)) out.push_back(std::move(game.file));
  return out;
}

bool isRunAddress(const std::string& fileOrUrl) {
  return fileOrUrl.starts_with("http://") || fileOrUrl.starts_with("https://");
}

std::optional<std::string> readRunFile(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  if (!in) {
    error = "cannot read the run to watch, " + path;
    return std::nullopt;
  }
  return text.str();
}

std::string watchedRunOwner(const std::string& fileOrUrl) {
  const std::string marker = "/players/";
  const auto at = fileOrUrl.rfind(marker);
  const auto end = fileOrUrl.rfind("/replay");
  if (at != std::string::npos && end != std::string::npos && end > at + marker.size())
    return percentDecoded(fileOrUrl.substr(at + marker.size(), end - at - marker.size())) + "'s run";
  const std::string name = fileOrUrl.substr(fileOrUrl.find_last_of('/') + 1);
  const auto score = name.rfind("-score-");
  if (score != std::string::npos && name.ends_with(".replay"))
    return "your game of " + name.substr(score + 7, name.size() - score - 14) + " points";
  return "the run in " + name;
}

WatchBar::WatchBar(std::string owner) : owner_(std::move(owner)), controlsFrames_(kControlsShownFrames) {}

WatchBar::Action WatchBar::handle(const engine::InputEvents& viewer) {
  const bool shown = controlsShown();
  if (controlsFrames_ > 0) --controlsFrames_;
  for (const engine::InputEvent& e : viewer) {
    using Kind = engine::InputEvent::Kind;
    if (e.kind == Kind::QuitRequested) return Action::Quit;
    // A run is not watched behind the viewer's back, as a game is not played there.
    if (e.kind == Kind::FocusLost) paused_ = true;
    if (e.kind == Kind::PointerDown && !e.steer) {
      controlsFrames_ = kControlsShownFrames;
      if (shown && press(e.position) == Action::Leave) return Action::Leave;
    }
    if (e.kind != Kind::KeyDown) continue;
    controlsFrames_ = kControlsShownFrames;
    if (e.key == "Escape" || e.key == "AC Back") return Action::Leave;
    if (refused()) continue;
    if (e.key == "Space" || e.key == "P") paused_ = !paused_;
    if (e.key == "1" || e.key == "2" || e.key == "4") speed_ = e.key[0] - '0';
    if (e.key == "N") skipping_ = true;
  }
  return Action::None;
}

WatchBar::Action WatchBar::press(engine::Vec2 at) {
  for (const Button& b : kButtons) {
    if (!rectOf(b).contains(at)) continue;
    if (b.control == Control::Leave) return Action::Leave;
    if (refused()) return Action::None;
    switch (b.control) {
      case Control::Pause: paused_ = !paused_; break;
      case Control::Speed1: speed_ = 1; break;
      case Control::Speed2: speed_ = 2; break;
      case Control::Speed4: speed_ = 4; break;
      case Control::NextLevel: skipping_ = true; break;
      case Control::Leave: break;
    }
  }
  return Action::None;
}

void WatchBar::draw(engine::DrawList& out) const {
  const engine::Color ink{255, 255, 255, 255}, gold{255, 214, 90, 255};
  if (refused()) {
    out.rect({{20, 520, 680, 240}, {10, 14, 32, 235}, 18});
    out.text({"This run cannot be watched", {360, 570}, 34, engine::TextAlign::Center, gold});
    // The message is long (it names two builds): a few words a line.
    std::istringstream words(refusal_);
    std::string line, word;
    float y = 630;
    while (words >> word) {
      if (line.size() + word.size() > 44) {
        out.text({line, {360, y}, 22, engine::TextAlign::Center, ink});
        y += 30;
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out.text({line, {360, y}, 22, engine::TextAlign::Center, ink});
    out.text({"Tap to go on", {360, 735}, 20, engine::TextAlign::Center, gold});
    return;
  }
  if (!controlsShown()) {
    out.rect({kNameLine, {10, 14, 32, 170}, 14});
    out.text({"Watching " + owner_, kNameLine.center(), 18, engine::TextAlign::Center, gold});
    return;
  }
  out.rect({{0, kBarTop, 720, 1280 - kBarTop}, {10, 14, 32, 220}, 0});
  out.text({(over_ ? "The end of " : "Watching ") + owner_, {360, kBarTop + 18}, 22, engine::TextAlign::Center, gold});
  for (const Button& b : kButtons) {
    const bool lit = (b.control == Control::Speed1 && speed_ == 1) || (b.control == Control::Speed2 && speed_ == 2) ||
                     (b.control == Control::Speed4 && speed_ == 4) || (b.control == Control::Pause && paused_) ||
                     (b.control == Control::NextLevel && skipping_);
    out.rect({rectOf(b), lit ? engine::Color{236, 72, 120, 255} : engine::Color{70, 80, 110, 255}, 14});
    const char* label = b.control == Control::Pause       ? (paused_ ? "Play" : "Pause")
                        : b.control == Control::Speed1    ? "1x"
                        : b.control == Control::Speed2    ? "2x"
                        : b.control == Control::Speed4    ? "4x"
                        : b.control == Control::NextLevel ? "Next level"
                                                          : "Leave";
    out.text({label, rectOf(b).center(), 24, engine::TextAlign::Center, ink});
  }
}
