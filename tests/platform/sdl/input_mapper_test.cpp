/*
 * Feeds made-up SDL events to an InputMapper and checks the game events that come out, then checks
 * where a point of the logical screen lands in a window. Small builders make the SDL events, and a
 * table pairs sequences of them with the short strings that describe() writes for the expected
 * output. Each sequence runs through one mapper from start to end, since what a release or a move
 * yields depends on what is still held. The strings leave out the steer flag, so a test of its own
 * checks that.
 */
#include "platform/sdl/input_mapper.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace engine::sdl {
namespace {

// --- Events as SDL delivers them ---------------------------------------------------

SDL_Event ofType(Uint32 type) {
  // SDL_Event is a union whose members all begin with the type, so the builders can set it here
  // first and then fill the member that belongs to it without losing it.
  SDL_Event e{};
  e.type = type;
  return e;
}

// A non-zero repeat marks a press the system generated because the key is held down. The table
// sends such presses for Left and for Space and expects nothing from either.
SDL_Event key(Uint32 type, SDL_Keycode sym, Uint8 repeat = 0) {
  SDL_Event e = ofType(type);
  e.key.keysym.sym = sym;
  e.key.repeat = repeat;
  return e;
}
SDL_Event keyDown(SDL_Keycode sym) { return key(SDL_KEYDOWN, sym); }
SDL_Event keyUp(SDL_Keycode sym) { return key(SDL_KEYUP, sym); }

// SDL also reports touches as mouse events, with SDL_TOUCH_MOUSEID in which; the default 0 stands
// for a real mouse. Positions here are logical pixels, unlike a finger's.
SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
  SDL_Event e = ofType(type);
  e.button.x = x;
  e.button.y = y;
  e.button.button = button;
  e.button.which = which;
  return e;
}
SDL_Event mouseDown(int x, int y) { return mouseButton(SDL_MOUSEBUTTONDOWN, x, y); }
SDL_Event mouseUp(int x, int y) { return mouseButton(SDL_MOUSEBUTTONUP, x, y); }
SDL_Event mouseMove(int x, int y, Uint32 which = 0) {
  SDL_Event e = ofType(SDL_MOUSEMOTION);
  e.motion.x = x;
  e.motion.y = y;
  e.motion.which = which;
  return e;
}

// The position is a fraction of the screen, not pixels: on the 720x1280 screen, 0.5 and 0.25 come
// out as 360,320.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e = ofType(type);
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}
SDL_Event fingerDown(SDL_FingerID id, float x, float y) { return finger(SDL_FINGERDOWN, id, x, y); }
SDL_Event fingerMove(SDL_FingerID id, float x, float y) { return finger(SDL_FINGERMOTION, id, x, y); }
// The zero position is a filler: describe() writes a lift as a bare "up", so where it happened is
// not compared.
SDL_Event fingerUp(SDL_FingerID id) { return finger(SDL_FINGERUP, id, 0, 0); }

SDL_Event padButton(Uint32 type, SDL_JoystickID pad, SDL_GameControllerButton button) {
  SDL_Event e = ofType(type);
  e.cbutton.which = pad;
  e.cbutton.button = static_cast<Uint8>(button);
  return e;
}
SDL_Event padDown(SDL_JoystickID pad, SDL_GameControllerButton b) {
  return padButton(SDL_CONTROLLERBUTTONDOWN, pad, b);
}
SDL_Event padUp(SDL_JoystickID pad, SDL_GameControllerButton b) { return padButton(SDL_CONTROLLERBUTTONUP, pad, b); }
// An axis runs from -32768 to 32767. In the table -15000 holds nothing, while -20000 holds the
// left half and 20000 the right.
SDL_Event stick(SDL_JoystickID pad, SDL_GameControllerAxis axis, Sint16 value) {
  SDL_Event e = ofType(SDL_CONTROLLERAXISMOTION);
  e.caxis.which = pad;
  e.caxis.axis = static_cast<Uint8>(axis);
  e.caxis.value = value;
  return e;
}
// For a removal, which is the controller's instance id, the same number its button and axis events
// carry, so the mapper can match the holds to let go.
SDL_Event padRemoved(SDL_JoystickID pad) {
  SDL_Event e = ofType(SDL_CONTROLLERDEVICEREMOVED);
  e.cdevice.which = pad;
  return e;
}

// The two data values carry the new width and height for a size change; the focus and visibility
// events leave them at 0.
SDL_Event window(SDL_WindowEventID id, int data1 = 0, int data2 = 0) {
  SDL_Event e = ofType(SDL_WINDOWEVENT);
  e.window.event = static_cast<Uint8>(id);
  e.window.data1 = data1;
  e.window.data2 = data2;
  return e;
}

// --- What the game receives, written compactly ---------------------------------------

std::string describe(const InputEvent& e) {
  // Rounding to whole pixels keeps float noise out of the comparison: 0.8f of 720 is not exactly
  // 576, yet it is written as 576.
  const auto at = [&](const char* what) {
    return std::string(what) + " " + std::to_string(std::lround(e.position.x)) + "," +
           std::to_string(std::lround(e.position.y));
  };
  switch (e.kind) {
    case InputEvent::Kind::PointerDown: return at("down");
    case InputEvent::Kind::PointerMove: return at("move");
    case InputEvent::Kind::PointerUp: return "up";
    case InputEvent::Kind::KeyDown: return "key " + e.key;
    case InputEvent::Kind::QuitRequested: return "quit";
    case InputEvent::Kind::FocusLost: return "focus lost";
    case InputEvent::Kind::FocusGained: return "focus gained";
  }
  return "?";
}

// The name becomes part of the GoogleTest test name, so it must be unique in the table and made of
// letters and digits only.
struct Case {
  const char* name;
  std::vector<SDL_Event> events;
  std::vector<std::string> expected;
};

// Test names carry the case; this keeps its bytes out of the listing.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InputMapperTest : public testing::TestWithParam<Case> {};

TEST_P(InputMapperTest, TranslatesEvents) {
  // One mapper takes the whole sequence, so held keys, fingers and sticks carry over from event to
  // event, and a fresh one per case keeps cases independent.
  InputMapper mapper;
  InputEvents out;
  for (const SDL_Event& e : GetParam().events) mapper.translate(e, out);
  std::vector<std::string> got;
  for (const InputEvent& e : out) got.push_back(describe(e));
  // Order and count both matter: an extra event fails as surely as a missing one, and an empty
  // expected list demands silence.
  EXPECT_EQ(got, GetParam().expected);
}

// A held side puts the pointer in the middle of its half: x is 180 or 540 of 720, y is 640 of
// 1280. A new hold gives another "down" with no "up" between, while falling back to an older hold
// gives a "move". Fingers that wait are still followed: finger 3 moves to 0.1 unseen, and when
// finger 2 lifts the pointer goes to 72,640.
const Case kCases[] = {
    {"ArrowHoldsThePointerOnItsHalf",
     {keyDown(SDLK_LEFT), keyUp(SDLK_LEFT), keyDown(SDLK_RIGHT), keyUp(SDLK_RIGHT)},
     {"key Left", "down 180,640", "up", "key Right", "down 540,640", "up"}},
    {"LastArrowPressedWinsAndReleasingItFallsBack",
     {keyDown(SDLK_LEFT), keyDown(SDLK_RIGHT), keyUp(SDLK_RIGHT), keyUp(SDLK_LEFT)},
     {"key Left", "down 180,640", "key Right", "down 540,640", "move 180,640", "up"}},
    {"ReleasingTheOlderArrowKeepsTheNewer",
     {keyDown(SDLK_LEFT), keyDown(SDLK_RIGHT), keyUp(SDLK_LEFT), keyUp(SDLK_RIGHT)},
     {"key Left", "down 180,640", "key Right", "down 540,640", "up"}},
    {"KeyRepeatsAreNotPresses",
     {keyDown(SDLK_LEFT), key(SDL_KEYDOWN, SDLK_LEFT, 1), key(SDL_KEYDOWN, SDLK_SPACE, 1), keyUp(SDLK_LEFT)},
     {"key Left", "down 180,640", "up"}},
    // What Escape and P mean is the game's: they are key presses like the others.
    {"KeysArePressesTheGameGivesThemMeaning",
     {keyDown(SDLK_ESCAPE), keyDown(SDLK_p), keyDown(SDLK_SPACE), keyUp(SDLK_SPACE)},
     {"key Escape", "key P", "key Space"}},
    {"LeftMouseButtonIsThePointer",
     {mouseMove(5, 5), mouseDown(100, 200), mouseMove(110, 210), mouseUp(110, 210), mouseMove(120, 220)},
     {"down 100,200", "move 110,210", "up"}},
    {"OtherMouseButtonsAndTouchCopiesAreIgnored",
     {mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT),
      mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
      mouseMove(20, 20, SDL_TOUCH_MOUSEID), mouseButton(SDL_MOUSEBUTTONUP, 10, 10, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)},
     {}},
    {"MouseOutsideTheScreenIsClampedToIt", {mouseDown(-5, 1400), mouseMove(800, -3)}, {"down 0,1280", "move 720,0"}},
    {"FirstFingerIsThePointer",
     {fingerDown(1, 0.5f, 0.25f), fingerDown(2, 0.1f, 0.1f), fingerMove(2, 0.2f, 0.2f), fingerMove(1, 0.25f, 0.5f),
      fingerUp(2), fingerUp(1)},
     {"down 360,320", "move 180,640", "up"}},
    // Two thumbs: when the steering one lifts, the next oldest steers where it is at once,
    // with no press of its own (which would launch the ball or press a button).
    {"WhenTheSteeringFingerLiftsTheNextOldestSteers",
     {fingerDown(1, 0.25f, 0.5f), fingerDown(2, 0.75f, 0.5f), fingerDown(3, 0.5f, 0.5f), fingerMove(2, 0.8f, 0.5f),
      fingerUp(1), fingerMove(3, 0.1f, 0.5f), fingerMove(2, 0.9f, 0.5f), fingerUp(2), fingerUp(3)},
     {"down 180,640", "move 576,640", "move 648,640", "move 72,640", "up"}},
    {"AFingerDownAfterEveryOtherLiftedPresses",
     {fingerDown(1, 0.5f, 0.5f), fingerUp(1), fingerDown(2, 0.75f, 0.75f)},
     {"down 360,640", "up", "down 540,960"}},
    // SDL's renderer has already letterboxed the finger: a window of another shape
    // changes nothing here.
    {"TouchIsAFractionOfTheScreenWhateverTheWindow",
     {window(SDL_WINDOWEVENT_SIZE_CHANGED, 1440, 1280), fingerDown(1, 0.5f, 0.5f), fingerMove(1, 0.25f, 1.0f),
      fingerMove(1, 0.1f, 0.75f)},
     {"down 360,640", "move 180,1280", "move 72,960"}},
    {"MouseAndKeysShareOnePointer",
     {mouseDown(100, 100), keyDown(SDLK_RIGHT), mouseMove(120, 100), keyUp(SDLK_RIGHT), mouseUp(120, 100)},
     {"down 100,100", "key Right", "down 540,640", "move 120,100", "up"}},
    {"DpadHoldsItsHalfAndButtonsAreNamed",
     {padDown(0, SDL_CONTROLLER_BUTTON_DPAD_RIGHT), padUp(0, SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
      padDown(0, SDL_CONTROLLER_BUTTON_A), padUp(0, SDL_CONTROLLER_BUTTON_A)},
     {"key dpright", "down 540,640", "up", "key a"}},
    {"StickPastHalfwayHoldsASide",
     {stick(0, SDL_CONTROLLER_AXIS_LEFTX, -15000), stick(0, SDL_CONTROLLER_AXIS_LEFTX, -20000),
      stick(0, SDL_CONTROLLER_AXIS_LEFTX, -30000), stick(0, SDL_CONTROLLER_AXIS_LEFTX, 20000),
      stick(0, SDL_CONTROLLER_AXIS_LEFTY, -30000), stick(0, SDL_CONTROLLER_AXIS_LEFTX, 0)},
     {"down 180,640", "down 540,640", "up"}},
    {"UnpluggedControllerLetsGoOfItsHoldsOnly",
     {padDown(2, SDL_CONTROLLER_BUTTON_DPAD_RIGHT), padDown(1, SDL_CONTROLLER_BUTTON_DPAD_LEFT),
      stick(1, SDL_CONTROLLER_AXIS_LEFTX, -30000), padRemoved(1), padRemoved(2)},
     {"key dpright", "down 540,640", "key dpleft", "down 180,640", "down 180,640", "move 540,640", "up"}},
    {"LosingFocusLiftsThePointer",
     {keyDown(SDLK_LEFT), window(SDL_WINDOWEVENT_FOCUS_LOST), keyUp(SDLK_LEFT), window(SDL_WINDOWEVENT_FOCUS_GAINED)},
     {"key Left", "down 180,640", "up", "focus lost", "focus gained"}},
    {"MinimisingHidingAndTheBackgroundCountAsFocus",
     {window(SDL_WINDOWEVENT_MINIMIZED), window(SDL_WINDOWEVENT_RESTORED), ofType(SDL_APP_WILLENTERBACKGROUND),
      ofType(SDL_APP_DIDENTERFOREGROUND), window(SDL_WINDOWEVENT_HIDDEN), window(SDL_WINDOWEVENT_SHOWN)},
     {"focus lost", "focus gained", "focus lost", "focus gained", "focus lost", "focus gained"}},
    {"ClosingTheWindowQuits", {ofType(SDL_QUIT)}, {"quit"}},
};

// The last argument names each test after its case instead of its index, so a failure or a filter
// shows which sequence is meant.
INSTANTIATE_TEST_SUITE_P(Sequences, InputMapperTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A key, a d-pad or a stick holds the pointer to steer and presses no button where it
// lands; a finger or the mouse does press.
TEST(InputMapperSteerTest, OnlyKeysPadsAndSticksSteer) {
  // Each event is paired with the steer flag its pointer press should carry.
  const std::pair<SDL_Event, bool> presses[] = {
      {keyDown(SDLK_LEFT), true},
      {padDown(1, SDL_CONTROLLER_BUTTON_DPAD_RIGHT), true},
      {stick(1, SDL_CONTROLLER_AXIS_LEFTX, -30000), true},
      {fingerDown(7, 0.5f, 0.5f), false},
      {mouseDown(100, 100), false},
  };
  for (const auto& [event, steers] : presses) {
    // A new mapper for each press, so that a hold from the previous one cannot affect it.
    InputMapper mapper;
    InputEvents out;
    mapper.translate(event, out);
    // The press need not come first: an arrow or d-pad button yields its key event before the
    // pointer goes down.
    const auto down = std::find_if(out.begin(), out.end(),
                                   [](const InputEvent& e) { return e.kind == InputEvent::Kind::PointerDown; });
    // Must stop the test here, as the next line dereferences the iterator.
    ASSERT_NE(down, out.end());
    EXPECT_EQ(down->steer, steers) << describe(*down);
  }
}

// Results are fractions of the window, bars included. In 1440x1280 the screen keeps scale 1 and is
// 720 wide, leaving bars of 360 at each side, so its right edge lies at (360 + 720) / 1440 = 0.75.
// In 720x1600 the bars are 160 high, so the top edge lies at 160 / 1600 = 0.1.
TEST(LogicalToWindowTest, PlacesTheScreenInTheLetterbox) {
  struct Point {
    Vec2 logical;
    int width, height;
    float x, y;
  };
  const Point points[] = {
      {{360, 640}, 720, 1280, 0.5f, 0.5f},     // exact fit
      {{180, 960}, 360, 640, 0.25f, 0.75f},    // smaller, same shape
      {{360, 640}, 1440, 1280, 0.5f, 0.5f},    // bars left and right
      {{720, 1280}, 1440, 1280, 0.75f, 1.0f},  // right edge of the screen
      {{0, 640}, 1440, 1280, 0.25f, 0.5f},     // left edge, beside the bar
      {{360, 0}, 720, 1600, 0.5f, 0.1f},       // bars above and below: top edge
      {{360, 1040}, 720, 1600, 0.5f, 0.75f},
  };
  for (const Point& p : points) {
    const Vec2 got = logicalToWindow(p.logical, p.width, p.height);
    // The tolerance is a fraction too: 1e-4 of the longest side here, 1600, is 0.16 of a pixel.
    EXPECT_NEAR(got.x, p.x, 1e-4f) << p.logical.x << "," << p.logical.y << " in " << p.width << "x" << p.height;
    EXPECT_NEAR(got.y, p.y, 1e-4f) << p.logical.x << "," << p.logical.y << " in " << p.width << "x" << p.height;
  }
}

}  // namespace
}  // namespace engine::sdl
