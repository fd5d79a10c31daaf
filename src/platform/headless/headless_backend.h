// The headless backend: no window, no audio device, frames of a fixed duration that
// run as fast as the CPU allows. Input is whatever the script or the bot gives.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/presenter.h"

namespace engine::headless {

// Shows nothing. A screenshot is drawn by an offscreen renderer that is only made
// when the first one is asked for, so a run without screenshots never starts one.
class HeadlessPresenter final : public Presenter {
 public:
  using MakeRenderer = std::function<std::unique_ptr<Presenter>(std::string& error)>;
  // `makeRenderer` may be empty where no offscreen renderer is linked in.
  explicit HeadlessPresenter(MakeRenderer makeRenderer) : makeRenderer_(std::move(makeRenderer)) {}

  void pollInput(const InputEvents& scripted, InputEvents& out) override {
    out.insert(out.end(), scripted.begin(), scripted.end());
  }
  // Nothing reaches a screen; with screenshots to come, the frame is kept as drawn.
  bool present(const DrawFrame& draw) override {
    if (keepFrames_) {
      shown_.clear();
      draw(shown_);
      haveShown_ = true;
    }
    return false;
  }
  bool screenshot(const DrawFrame& draw, const std::string& path, std::string& error) override {
    if (!renderer_) {
      if (!makeRenderer_) {
        error = "screenshots need the offscreen renderer, which this build lacks";
        return false;
      }
      renderer_ = makeRenderer_(error);
      if (!renderer_) return false;
    }
    if (!haveShown_) return renderer_->screenshot(draw, path, error);
    return renderer_->screenshot([this](DrawList& out) { out = shown_; }, path, error);
  }
  void keepShownFrames() override { keepFrames_ = true; }

 private:
  MakeRenderer makeRenderer_;
  std::unique_ptr<Presenter> renderer_;
  bool keepFrames_ = false;
  bool haveShown_ = false;
  DrawList shown_;
};

// Every frame lasts the same: a headless run never reads the clock.
class FixedFrameClock final : public FrameClock {
 public:
  explicit FixedFrameClock(double seconds) : seconds_(seconds) {}
  double nextFrame() override { return seconds_; }

 private:
  double seconds_;
};

}  // namespace engine::headless
