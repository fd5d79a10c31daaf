#include "platform/ads/house_ad_client.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

#include "platform/core/png_header.h"

namespace ads {
namespace {

void addOnce(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

struct Creative {
  std::filesystem::path file;
  std::string sprite;  // as the renderer names it: "ads/house_ad_1"
  std::optional<CallToAction> callToAction;
};

std::vector<Creative> findCreatives(const std::string& assetsDir, const std::vector<CallToAction>& callsToAction) {
  namespace fs = std::filesystem;
  std::vector<Creative> creatives;
  std::error_code error;
  for (fs::directory_iterator it(fs::path(assetsDir) / "ads", error), end; !error && it != end; it.increment(error)) {
    const fs::path& file = it->path();
    const std::string name = file.stem().string();
    if (file.extension() == ".png" && name.starts_with("house_ad_")) {
      const auto action = std::find_if(callsToAction.begin(), callsToAction.end(),
                                       [&name](const CallToAction& a) { return a.creative == name; });
      creatives.push_back(
          {file, "ads/" + name, action == callsToAction.end() ? std::nullopt : std::optional<CallToAction>(*action)});
    }
  }
  std::sort(creatives.begin(), creatives.end(),
            [](const Creative& a, const Creative& b) { return a.sprite < b.sprite; });
  return creatives;
}

// Runs in the background. Empty when the file is unreadable or not a usable PNG.
std::vector<std::uint8_t> readCreative(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !engine::pngSize(bytes)) return {};
  return bytes;
}

void drawAd(engine::DrawList& out, const std::string& sprite) {
  using engine::Color;
  using engine::Rect;
  const Rect closeButton = HouseAdClient::kCloseButton;
  const float stripHeight = closeButton.y * 2 + closeButton.h;
  out.sprite({sprite, Rect{0, 0, engine::kScreenWidth, engine::kScreenHeight}, /*angleDegrees=*/0, Color{}});
  out.rect({Rect{0, 0, engine::kScreenWidth, stripHeight}, Color{0, 0, 0, 170}});
  out.text({"Advertisement", {24, stripHeight / 2}, 32, engine::TextAlign::Left, Color{255, 255, 255, 230}});
  // A light ring round a dark disc stands out on a creative of any colour.
  const float ring = 4;
  out.rect({closeButton, Color{255, 255, 255, 255}, closeButton.w / 2});
  out.rect({Rect{closeButton.x + ring, closeButton.y + ring, closeButton.w - 2 * ring, closeButton.h - 2 * ring},
            Color{30, 30, 36, 255}, closeButton.w / 2 - ring});
  out.text({"X", closeButton.center(), 48, engine::TextAlign::Center, Color{255, 255, 255, 255}});
}

}  // namespace

// What the client and its ads share; lives as long as the client.
struct HouseAdClient::Services {
  Services(const HouseAdConfig& config, engine::MainThreadQueue& mainThread, std::function<double()> gameTime,
           engine::Random random, std::function<void(std::string_view)> onEvent,
           std::function<void(const std::string&)> openLink)
      : mainThread(mainThread),
        gameTime(std::move(gameTime)),
        random(random),
        onEvent(std::move(onEvent)),
        openLink(std::move(openLink)),
        fileArrived(config.fileArrived),
        latencySeconds(config.latencySeconds),
        fillProbability(config.fillProbability),
        creatives(findCreatives(config.assetsDir, config.callsToAction)) {}

  engine::MainThreadQueue& mainThread;
  std::function<double()> gameTime;
  engine::Random random;
  std::function<void(std::string_view)> onEvent;
  std::function<void(const std::string&)> openLink;
  std::function<bool(const std::string&)> fileArrived;
  double latencySeconds;
  double fillProbability;
  std::vector<Creative> creatives;
  std::size_t shows = 0;                     // picks the creative of the next load
  std::uint64_t draws = 0;                   // of `random`, one per load started
  std::optional<Carried> resumed;            // the state the first interstitial takes up
  std::vector<std::string> releasedSprites;  // waiting for the next draw

  void report(std::string_view what) const {
    if (onEvent) onEvent(what);
  }
};

class HouseAdClient::Interstitial final : public InterstitialAd, public std::enable_shared_from_this<Interstitial> {
 public:
  explicit Interstitial(std::weak_ptr<Services> services) : services_(std::move(services)) {}

  void load(const AdRequest& /*request*/) override {
    const auto services = services_.lock();
    if (!services) return;
    services->report("load");
    if (loading_ || loaded_) return;
    // Drawn for every load that starts, creatives or not, so the random sequence of a
    // seeded run does not depend on what is on disk.
    ++services->draws;
    const bool filled = services->random.chance(services->fillProbability);
    startLoad(*services, services->gameTime() + services->latencySeconds, filled);
  }

  // Its outcome lands at game time `due`: the next creative if `filled`, else a failure.
  void startLoad(Services& services, double due, bool filled) {
    loading_ = true;
    loadDue_ = due;
    loadFills_ = filled;
    if (!filled || services.creatives.empty()) {
      services.mainThread.post(due, [ad = weak_from_this()] {
        if (const auto self = ad.lock()) self->finishLoad({}, {});
      });
      return;
    }
    const Creative& creative = services.creatives[services.shows % services.creatives.size()];
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    std::function<bool()> pictureIn;
    if (services.fileArrived && !services.fileArrived(creative.file.string()))
      pictureIn = [arrived = services.fileArrived, file = creative.file.string()] { return arrived(file); };
    services.mainThread.postAfterWork(
        due, [file = creative.file, bytes] { *bytes = readCreative(file); },
        [ad = weak_from_this(), creative, bytes] {
          if (const auto self = ad.lock()) self->finishLoad(creative, std::move(*bytes));
        },
        engine::MainThreadQueue::Lane::Game, std::move(pictureIn));
  }

  bool isLoaded() const override { return loaded_ && !services_.expired(); }

  void show() override {
    const auto services = services_.lock();
    if (!services || !loaded_) return;
    loaded_ = false;
    visible_ = true;
    hold(creative_.sprite);
    ++services->shows;
    services->report("shown");
  }

  void subscribeClosed(ClosedHandler handler) override { closedHandlers_.push_back(std::move(handler)); }

  // Keeps the loaded state: the renderer simply loads the texture again if a later
  // gate shows the ad.
  void destroy() override {
    const auto services = services_.lock();
    if (!services) return;
    // Once each: a headless run draws no frame to take them, and an ad shown and
    // destroyed at every level would otherwise add its picture for ever.
    for (const std::string& sprite : heldSprites_) addOnce(services->releasedSprites, sprite);
    heldSprites_.clear();
    creativeBytes_ = {};
    // Hiding an ad on screen still sends its closed event: the game waits for it.
    close();
    services->report("destroyed");
  }

  bool visible() const { return visible_; }
  const std::string& sprite() const { return creative_.sprite; }

  void describe(Carried& out) const {
    out.ad = loaded_ ? Carried::Ad::Loaded : loading_ ? Carried::Ad::Loading : Carried::Ad::Idle;
    out.loadDue = loadDue_;
    out.loadFills = loadFills_;
  }

  // As the carried ad was: loaded with the creative the shows pick, or loading.
  void takeUp(Services& services, const Carried& carried) {
    if (carried.ad == Carried::Ad::Loading) startLoad(services, carried.loadDue, carried.loadFills);
    if (carried.ad != Carried::Ad::Loaded || services.creatives.empty()) return;
    loaded_ = true;
    creative_ = services.creatives[services.shows % services.creatives.size()];
    hold(creative_.sprite);
  }

  // A tap at `screen` on the ad on screen: true when it met the call to action, whose
  // link is then asked for and the ad closed.
  bool tapCallToAction(engine::Vec2 screen) {
    const auto services = services_.lock();
    const auto& action = creative_.callToAction;
    if (!services || !visible_ || !action || !action->area.contains(screen)) return false;
    services->report("clicked");
    if (services->openLink) services->openLink(action->link);
    close();
    return true;
  }

  // Hides the ad; its closed handlers run from the queue, between two frames.
  void close() {
    const auto services = services_.lock();
    if (!services || !visible_) return;
    visible_ = false;
    services->mainThread.post(services->gameTime(), [ad = weak_from_this()] {
      if (const auto self = ad.lock()) self->reportClosed();
    });
  }

 private:
  // An empty `bytes` is a failed load.
  void finishLoad(Creative creative, std::vector<std::uint8_t> bytes) {
    loading_ = false;
    const auto services = services_.lock();
    if (!services) return;
    if (bytes.empty()) {
      services->report("failed");
      return;
    }
    loaded_ = true;
    creative_ = std::move(creative);
    creativeBytes_ = std::move(bytes);
    hold(creative_.sprite);
    services->report("loaded");
  }

  void reportClosed() {
    const auto services = services_.lock();
    if (!services) return;
    services->report("closed");
    // A copy, so a handler may subscribe another without invalidating the loop.
    const auto handlers = closedHandlers_;
    for (const auto& handler : handlers) handler(this, AdEventArgs{});
  }

  void hold(const std::string& sprite) { addOnce(heldSprites_, sprite); }

  std::weak_ptr<Services> services_;
  bool loading_ = false;
  double loadDue_ = 0.0;
  bool loadFills_ = false;
  bool loaded_ = false;
  bool visible_ = false;
  Creative creative_;                        // the creative loaded last, and on screen while visible
  std::vector<std::uint8_t> creativeBytes_;  // the checked file, held until destroy()
  // Creatives loaded or put on screen since the last destroy(), which releases them.
  std::vector<std::string> heldSprites_;
  std::vector<ClosedHandler> closedHandlers_;
};

HouseAdClient::HouseAdClient(const HouseAdConfig& config, engine::MainThreadQueue& mainThread,
                             std::function<double()> gameTime, engine::Random random,
                             std::function<void(std::string_view what)> onEvent,
                             std::function<void(const std::string& link)> openLink)
    : services_(std::make_shared<Services>(config, mainThread, std::move(gameTime), random, std::move(onEvent),
                                           std::move(openLink))) {}

HouseAdClient::~HouseAdClient() = default;

void HouseAdClient::initialize(std::function<void(const InitializationStatus&)> onComplete) {
  services_->report("init");
  services_->mainThread.post(services_->gameTime(), [onComplete = std::move(onComplete)] {
    if (onComplete) onComplete(InitializationStatus{.ready = true});
  });
}

// House ads serve every ad unit from the same creatives.
std::shared_ptr<InterstitialAd> HouseAdClient::createInterstitial(const std::string& /*adUnitId*/) {
  auto& made = interstitials_.emplace_back(std::make_shared<Interstitial>(services_));
  if (const auto resumed = std::exchange(services_->resumed, std::nullopt)) made->takeUp(*services_, *resumed);
  return made;
}

HouseAdClient::Carried HouseAdClient::carried() const {
  Carried out;
  if (!interstitials_.empty()) interstitials_.front()->describe(out);
  out.draws = services_->draws;
  out.shows = services_->shows;
  out.fillProbability = services_->fillProbability;
  out.latencySeconds = services_->latencySeconds;
  return out;
}

void HouseAdClient::resume(const Carried& carried) {
  if (carried.draws > services_->draws) services_->random.skip(carried.draws - services_->draws);
  services_->draws = std::max(services_->draws, carried.draws);
  services_->shows = carried.shows;
  services_->fillProbability = carried.fillProbability;
  services_->latencySeconds = carried.latencySeconds;
  if (carried.ad != Carried::Ad::None) services_->resumed = carried;
}

bool HouseAdClient::visible() const {
  return std::any_of(interstitials_.begin(), interstitials_.end(), [](const auto& ad) { return ad->visible(); });
}

void HouseAdClient::draw(engine::DrawList& out) const {
  // The one thing drawing consumes: each release goes to exactly one frame.
  auto& released = services_->releasedSprites;
  out.releasedSprites.insert(out.releasedSprites.end(), released.begin(), released.end());
  released.clear();
  for (const auto& ad : interstitials_) {
    if (ad->visible()) drawAd(out, ad->sprite());
  }
}

void HouseAdClient::pointerPressed(engine::Vec2 screen) {
  if (kCloseButton.contains(screen)) {
    closeShown();
    return;
  }
  if (Interstitial* top = shownOnTop()) top->tapCallToAction(screen);
}

void HouseAdClient::setFill(bool fill) { services_->fillProbability = fill ? 1.0 : 0.0; }

void HouseAdClient::setLatency(double seconds) { services_->latencySeconds = seconds; }

bool HouseAdClient::closeShown() {
  Interstitial* top = shownOnTop();
  if (!top) return false;
  top->close();
  return true;
}

HouseAdClient::Interstitial* HouseAdClient::shownOnTop() const {
  const auto top =
      std::find_if(interstitials_.rbegin(), interstitials_.rend(), [](const auto& ad) { return ad->visible(); });
  return top == interstitials_.rend() ? nullptr : top->get();
}

}  // namespace ads
