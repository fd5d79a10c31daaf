// Setting up the playing scene: the thirty layouts as placed, where each brick goes,
// the item and colour lotteries, the field brought back after a lost ball, and what
// every start resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>

#include "state/data_holder.h"
#include "state/level_controller.h"
#include "support/game_fixture.h"
#include "support/game_harness.h"

using testing_support::GameFixture;

namespace {

// Loads the playing scene again; its new ball builds level `level` at creation.
void startLevel(GameFixture& game, int level) {
  // The level number goes in before the load, because the new ball reads it while it builds the
  // field; set afterwards, it would apply only to the next load.
  LevelController::numLevel = level;
  game.engine().loadScene("SampleScene");
  game.frame({}, 0.0);
}

// A copy of what a test compares about one brick, so a field can still be compared once a scene
// load has replaced its objects. The defaulted equality covers every member and compares the
// positions exactly, so a restored brick must stand at the same coordinates, not just near them.
struct Brick {
  int index;
  float x, y;
  int layers;
  int item;
  bool indestructible;
  std::string sprite;
  bool operator==(const Brick&) const = default;
};

// GoogleTest prints a brick through this when a check fails, and describe() builds its text from
// it. The seed test tells fields apart by that text, so a member left out here would no longer
// count as a difference there.
std::ostream& operator<<(std::ostream& out, const Brick& b) {
  return out << "#" << b.index << " at (" << b.x << ", " << b.y << ") layers " << b.layers << " item " << b.item
             << (b.indestructible ? " indestructible " : " ") << b.sprite;
}

// The object must carry an Obstacle and a sprite renderer with a sprite set, since all three are
// dereferenced unchecked. The values follow the declaration order of Brick's members.
Brick view(engine::GameObject& o) {
  const Obstacle& r = *o.behaviour<Obstacle>();
  return {r.index,
          o.position().x,
          o.position().y,
          r.imageLayers,
          r.itemIndex,
          r.indestructible,
          o.spriteRenderer()->sprite->name};
}

// The standing bricks, by index.
std::vector<Brick> field(GameFixture& game) {
  // Sorting by index makes two fields comparable with == whatever order the engine lists the
  // objects in. While no brick is missing, it also puts brick i at position i, which the placement
  // tests rely on.
  std::vector<Brick> out;
  for (engine::GameObject* o : game.bricks()) out.push_back(view(*o));
  std::sort(out.begin(), out.end(), [](const Brick& a, const Brick& b) { return a.index < b.index; });
  return out;
}

std::string describe(const std::vector<Brick>& bricks) {
  std::ostringstream out;
  for (const Brick& b : bricks) out << b << "\n";
  return out.str();
}

// "0-7, 72-87" as a list of indexes.
std::vector<int> indexList(const std::string& text) {
  std::vector<int> out;
  std::istringstream in(text);
  std::string part;
  // "0-7, 72-87" splits into "0-7" and " 72-87"; stoi skips the leading space, and the result is 0
  // to 7 followed by 72 to 87, 24 indexes. The order is that of the text, so a table entry must be
  // ascending to equal the list it is compared with.
  while (std::getline(in, part, ',')) {
    const auto dash = part.find('-');
    // Without a dash, find gives npos and substr takes the whole part, so a lone "15" becomes the
    // range 15 to 15.
    const int from = std::stoi(part.substr(0, dash));
    const int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
    for (int i = from; i <= to; ++i) out.push_back(i);
  }
  return out;
}

const std::set<std::string> kColours = {"brick_orange", "brick_sky",  "brick_green",
                                        "brick_yellow", "brick_blue", "brick_vermillion"};

// Two of each item 1..7 (powerup::kEachPerLevel) on as many different breakable bricks;
// plain bricks wear one of the colours, the others their template's look.
void expectLotteries(const std::vector<Brick>& bricks) {
  // Holds for a freshly built field only: a two-layer brick that has been hit wears
  // "brick_double_cracked", which none of the branches below accepts.
  std::map<int, int> perItem;
  for (const Brick& b : bricks) {
    if (b.item != -1) {
      ++perItem[b.item];
      EXPECT_FALSE(b.indestructible) << b;
    }
    // Indestructible is asked first, so such a brick is judged by its solid look whatever its
    // layer count.
    if (b.indestructible)
      EXPECT_EQ(b.sprite, "brick_solid") << b;
    else if (b.layers == 2)
      EXPECT_EQ(b.sprite, "brick_double") << b;
    else
      EXPECT_TRUE(kColours.count(b.sprite)) << b;
  }
  // Comparing whole maps catches an item dealt too often or too rarely and also a number outside
  // the range, which would show up as an extra key.
  std::map<int, int> dealt;
  for (int item = powerup::kFirst; item <= powerup::kLast; ++item) dealt[item] = powerup::kEachPerLevel;
  EXPECT_EQ(perItem, dealt);
}

// The cells bricks stand in: S is the camera's orthographic size, w and h the drawn size of one
// brick. Column 0 is centred on x = 0 and negative columns lie to its left; rows count downwards.
// Row 0 is centred 1.5 heights below S, which leaves one brick height free above it. With S = 10
// and h = 0.5, row 0 is at y = 9.25 and row 7 at 5.75.
struct Grid {
  float S, w, h;
  engine::Vec2 cell(int c, int r) const {
    return {static_cast<float>(c) * w, S - 1.5f * h - static_cast<float>(r) * h};
  }
};

// The sizes are measured from the obstacle template and the camera instead of being written down,
// so the expected positions follow a change of brick size or view.
Grid gridOf(GameFixture& game) {
  const auto bounds = game.engine().findTemplate("obstacle")->prototype->drawnBounds();
  EXPECT_TRUE(bounds.has_value());
  return {game.engine().camera().orthographicSize, bounds->w, bounds->h};
}

// The turn in which each column is filled: the middle first, then outwards in pairs, right before
// left. Column 3 has turn 5, so in a full field of eight rows it holds bricks 40 to 47.
constexpr std::array<int, 11> kColumnOrder = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5};

}  // namespace

// One game goes through all thirty levels in turn, so a level must also come out right when
// another was loaded before it.
TEST(LevelBuilder, EveryLevelPlacesItsBricksAndListsTheBreakableOnes) {
  struct Counts {
    int bricks, single, twoLayer, indestructible;
    const char* indestructibleIndexes;
  };
  // Row n - 1 describes level n. The three kinds add up to the total in each row, as in 62 + 6 +
  // 20 = 88 for level 30, and the last column names the indestructible bricks one by one.
  const Counts table[30] = {
      {52, 52, 0, 0, ""},
      {52, 43, 9, 0, ""},
      {52, 36, 8, 8, "0-7"},
      {72, 56, 8, 8, "0-7"},
      {72, 48, 16, 8, "0-7"},
      {88, 64, 0, 24, "0-7, 72-87"},
      {88, 56, 8, 24, "0-7, 72-87"},
      {88, 48, 16, 24, "0-7, 72-87"},
      {88, 77, 8, 3, "7, 15, 23"},
      {88, 66, 19, 3, "7, 15, 23"},
      {88, 83, 0, 5, "7, 15, 23, 31, 39"},
      {88, 77, 6, 5, "7, 15, 23, 31, 39"},
      {88, 85, 0, 3, "4, 12, 20"},
      {88, 74, 11, 3, "4, 12, 20"},
      {88, 63, 22, 3, "4, 12, 20"},
      {88, 73, 11, 4, "60, 68, 76, 84"},
      {88, 62, 22, 4, "60, 68, 76, 84"},
      {88, 82, 0, 6, "15, 23, 47, 55, 79, 87"},
      {88, 77, 5, 6, "15, 23, 47, 55, 79, 87"},
      {88, 76, 0, 12, "15, 23, 47, 55, 76-79, 84-87"},
      {88, 71, 5, 12, "15, 23, 47, 55, 76-79, 84-87"},
      {88, 70, 0, 18, "15, 23, 44-47, 52-55, 76-79, 84-87"},
      {88, 65, 5, 18, "15, 23, 44-47, 52-55, 76-79, 84-87"},
      {88, 64, 0, 24, "12-15, 20-23, 44-47, 52-55, 76-79, 84-87"},
      {88, 59, 5, 24, "12-15, 20-23, 44-47, 52-55, 76-79, 84-87"},
      {88, 77, 0, 11, "7, 15, 23, 31, 39, 47, 55, 63, 71, 79, 87"},
      {88, 63, 14, 11, "7, 15, 23, 31, 39, 47, 55, 63, 71, 79, 87"},
      {88, 70, 0, 18, "0-7, 15, 23, 31, 39, 47, 55, 63, 71, 79, 87"},
      {88, 71, 0, 17, "7, 15, 23, 31, 39, 47, 55, 63, 71, 76-79, 84-87"},
      {88, 62, 6, 20, "4, 7, 12, 15, 20, 23, 31, 39, 47, 55, 63, 71, 76-79, 84-87"},
  };
  GameFixture game;
  const Grid grid = gridOf(game);
  for (int level = 1; level <= 30; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const Counts& want = table[level - 1];
    startLevel(game, level);
    const auto bricks = field(game);
    // Fatal, because the loop below reads as many bricks as the table promises and would run past
    // the end of a shorter field.
    ASSERT_EQ(static_cast<int>(bricks.size()), want.bricks);

    int single = 0, twoLayer = 0;
    std::vector<int> indestructible, breakable;
    std::set<std::pair<int, int>> cells;
    for (int i = 0; i < want.bricks; ++i) {
      const Brick& b = bricks[static_cast<std::size_t>(i)];
      ASSERT_EQ(b.index, i) << "indexes count from 0 without gaps";
      if (b.indestructible)
        indestructible.push_back(i);
      else
        breakable.push_back(i);
      single += !b.indestructible && b.layers == 1;
      twoLayer += !b.indestructible && b.layers == 2;
      // Grid::cell solved backwards: the nearest column and row for the brick's position. Rounding
      // would hide a brick that stands off the grid, so the cell is turned into a position again
      // below and compared with the real one.
      const int c = static_cast<int>(std::lround(b.x / grid.w));
      const int r = static_cast<int>(std::lround((grid.S - 1.5f * grid.h - b.y) / grid.h));
      EXPECT_TRUE(c >= -5 && c <= 5 && r >= 0 && r <= 7) << b;
      EXPECT_NEAR(b.x, grid.cell(c, r).x, 1e-4) << b;
      EXPECT_NEAR(b.y, grid.cell(c, r).y, 1e-4) << b;
      // The insert reports false when an earlier brick already took this cell.
      EXPECT_TRUE(cells.insert({c, r}).second) << "two bricks in one cell: " << b;
    }
    EXPECT_EQ(single, want.single);
    EXPECT_EQ(twoLayer, want.twoLayer);
    EXPECT_EQ(static_cast<int>(indestructible.size()), want.indestructible);
    EXPECT_EQ(indestructible, indexList(want.indestructibleIndexes));
    // The ball's own list must hold exactly the breakable bricks in ascending order; the
    // comparison is by sequence, not by set.
    EXPECT_EQ(game.ballBehaviour().obstaclesIndexes, breakable);
    expectLotteries(bricks);
  }
}

TEST(LevelBuilder, BricksArePlacedColumnByColumnFromTheMiddleOut) {
  {
    // Declared before the game, so the layout is in place when the game's first scene is built,
    // and it is destroyed after the game. The enclosing block ends both before the second layout
    // is set up.
    const testing_support::FixtureLayout wedge(testing_support::kWedgeLayout);
    GameFixture game;
    const Grid grid = gridOf(game);
    struct Cell {
      int index, c, r;
    };
    // The first and last brick of most columns, with a single one for some. The columns get
    // shorter outwards: 8 bricks in the middle, then 7, 6, 5 and 4 on each side, which makes 8 +
    // 14 + 12 + 10 + 8 = 52.
    const Cell wedgeCells[] = {{0, 0, 0},  {7, 0, 7},  {8, 1, 0},   {14, 1, 6}, {15, -1, 0}, {21, -1, 6},
                               {22, 2, 0}, {27, 2, 5}, {28, -2, 0}, {34, 3, 0}, {38, 3, 4},  {43, -3, 4},
                               {44, 4, 0}, {47, 4, 3}, {48, -4, 0}, {51, -4, 3}};
    const auto bricks = field(game);
    ASSERT_EQ(bricks.size(), 52u);
    for (const Cell& cell : wedgeCells) {
      const Brick& b = bricks[static_cast<std::size_t>(cell.index)];
      EXPECT_NEAR(b.x, grid.cell(cell.c, cell.r).x, 1e-5) << b;
      EXPECT_NEAR(b.y, grid.cell(cell.c, cell.r).y, 1e-5) << b;
    }
  }
  // A full field: the brick in column c and row r is number 8p + r, p the column's turn.
  const std::string_view row = "11111111111";
  const testing_support::FixtureLayout full({row, row, row, row, row, row, row, row});
  GameFixture game;
  const Grid grid = gridOf(game);
  const auto bricks = field(game);
  ASSERT_EQ(bricks.size(), 88u);
  for (std::size_t p = 0; p < kColumnOrder.size(); ++p) {
    for (int r = 0; r < 8; ++r) {
      // Brick 43, for example, is p = 5 and r = 3: the fourth brick down in column 3.
      const Brick& b = bricks[8 * p + static_cast<std::size_t>(r)];
      EXPECT_NEAR(b.x, grid.cell(kColumnOrder[p], r).x, 1e-5) << b;
      EXPECT_NEAR(b.y, grid.cell(kColumnOrder[p], r).y, 1e-5) << b;
    }
  }
}

TEST(LevelBuilder, LotteriesDependOnTheSeedAlone) {
  // Level 3 has the fewest breakable bricks (44); level 30 mixes every kind.
  for (const int level : {3, 30}) {
    SCOPED_TRACE("level " + std::to_string(level));
    std::map<std::string, std::uint64_t> fields;  // each field as text, with its seed
    std::set<std::string> coloursSeen;
    int twoLayerItems = 0;
    // Each seed gets a game of its own, so no random draws carry over from the seed before.
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
      GameFixture game("SampleScene", seed);
      startLevel(game, level);
      const auto bricks = field(game);
      expectLotteries(bricks);
      for (const Brick& b : bricks) {
        coloursSeen.insert(b.sprite);
        twoLayerItems += b.layers == 2 && b.item != -1;
      }
      // The text is the key, so emplace fails when an earlier seed gave the same field, and the
      // iterator then points at that seed for the message.
      const auto [it, fresh] = fields.emplace(describe(bricks), seed);
      EXPECT_TRUE(fresh) << "seeds " << it->second << " and " << seed << " gave the same field";
    }
    // The set also holds the looks of solid and two-layer bricks, so each colour is looked up
    // instead of comparing the sets.
    for (const std::string& colour : kColours) EXPECT_TRUE(coloursSeen.count(colour)) << colour << " never drawn";
    EXPECT_GT(twoLayerItems, 0) << "two-layer bricks take part in the item lottery";

    // A separate game with a seed already used above. Its field is found by the stored seed, since
    // the map is ordered by text.
    GameFixture again("SampleScene", 7);
    startLevel(again, level);
    const auto sameSeed = std::find_if(fields.begin(), fields.end(), [](auto& f) { return f.second == 7; });
    ASSERT_NE(sameSeed, fields.end());
    EXPECT_EQ(describe(field(again)), sameSeed->first) << "the same seed gave another field";
  }
}

namespace {

// A contact that names only the other object, enough to call the ball's contact handler directly
// without steering the ball there through physics.
engine::Contact touching(engine::GameObject* other) {
  engine::Contact contact;
  contact.other = other;
  return contact;
}

// Loses the ball and lets the "Continue" interlude run out.
void loseBallAndContinue(GameFixture& game) {
  // A failed ASSERT here leaves only this helper, not the test that called it, so the caller's own
  // checks still run afterwards.
  engine::GameObject* fallCheck = game.engine().findTagged("fallcheck");
  ASSERT_NE(fallCheck, nullptr);
  game.ballBehaviour().onContactBegin(touching(fallCheck));
  game.frame();
  ASSERT_EQ(game.engine().currentScene(), "Continue");
  // The frame count is bounded so that an interlude that never ends fails the check below instead
  // of hanging the test.
  for (int i = 0; i < 200 && game.engine().currentScene() != "SampleScene"; ++i) game.frame();
  ASSERT_EQ(game.engine().currentScene(), "SampleScene");
}

// Asks the engine's layer table and not the power-up flags, because the two can disagree; the
// tests below check both.
bool ballCollidesWithBricks(GameFixture& game) {
  engine::Engine& e = game.engine();
  return e.layersCollide(e.findTagged("ball")->layer(), e.layerIndex("bricks"));
}

}  // namespace

TEST(LevelBuilder, LostBallBringsBackTheStandingBricksAsTheyWere) {
  GameFixture game;
  startLevel(game, 3);
  game.frame();
  Ball& ball = game.ballBehaviour();
  auto standing = field(game);
  // Break a plain brick and take one hit off a two-layer one.
  const auto plain =
      std::find_if(standing.begin(), standing.end(), [](auto& b) { return b.item > 0 && b.layers == 1; });
  const auto twoLayer = std::find_if(standing.begin(), standing.end(), [](auto& b) { return b.layers == 2; });
  ASSERT_NE(plain, standing.end());
  ASSERT_NE(twoLayer, standing.end());
  // The two iterators point into standing and hold only until it is filled again after the hits.
  const int brokenIndex = plain->index;
  for (engine::GameObject* o : game.bricks()) {
    const int index = o->behaviour<Obstacle>()->index;
    // The same call has two outcomes: the plain brick disappears, while the two-layer one stays
    // with a cracked look. That is why 51 of the 52 bricks remain.
    if (index == brokenIndex || index == twoLayer->index) ball.destroyBricks(o, o->position(), nullptr);
  }
  game.frame();
  standing = field(game);
  ASSERT_EQ(standing.size(), 51u);
  ASSERT_EQ(std::count_if(standing.begin(), standing.end(), [](auto& b) { return b.sprite == "brick_double_cracked"; }),
            1);
  // Leaves a power-up running and the collisions off, so the checks after the interlude show that
  // the new start undid both.
  DataHolder::getInstance().itemThroughBall = true;
  setBallBrickCollisions(game.engine(), false);

  loseBallAndContinue(game);
  // Covers position, layers, item and look, so the cracked brick must return cracked and with the
  // item it was dealt, not drawn afresh.
  EXPECT_EQ(field(game), standing);
  std::vector<std::int32_t> listed;
  for (const Brick& b : standing)
    if (!b.indestructible) listed.push_back(b.index);
  EXPECT_EQ(game.ballBehaviour().obstaclesIndexes, listed);
  EXPECT_TRUE(game.ballBehaviour().destroyedIndexes.empty());
  EXPECT_FALSE(DataHolder::getInstance().afterContinue);
  EXPECT_FALSE(DataHolder::getInstance().itemThroughBall);
  EXPECT_TRUE(ballCollidesWithBricks(game));

  // A second loss brings back the same field again.
  loseBallAndContinue(game);
  // Shows that the first return left nothing behind that changes what the next one saves or
  // restores.
  EXPECT_EQ(field(game), standing);
}

TEST(LevelBuilder, LostBallInPlayRestoresTheFieldWithoutTheBrokenBricks) {
  const testing_support::FixtureLayout wedge(testing_support::kWedgeLayout);
  Options options = testing_support::headlessOptions();
  // The script lets the ball go and holds the paddle to one side until the ball is lost. The first
  // snapshot is taken in the interlude and the second once the playing scene is back, so they are
  // states[0] and states[1] below.
  const auto run = testing_support::runGame(
      "tap 0.5 0.5\nhold left\nuntil Continue 20\nsnapshot\nrelease\nuntil SampleScene "
      "5\nsnapshot\n",
      options);
  ASSERT_EQ(run.exitCode, 0);
  const auto states = run.states();
  ASSERT_EQ(states.size(), 2u);
  std::set<int> broken;
  for (const auto& e : run.events("brick")) broken.insert(e["index"].get<int>());
  ASSERT_FALSE(broken.empty()) << "the ball broke nothing before it was lost";

  const auto saved = states[0]["state"]["_obstacles"];
  // Each of the 52 bricks is either saved or broken; the loop after this rules out one being both.
  EXPECT_EQ(saved.size() + broken.size(), 52u);
  for (const auto& index : saved) {
    ASSERT_TRUE(index.is_number()) << saved.dump();
    EXPECT_FALSE(broken.count(index.get<int>())) << "brick " << index << " was broken and saved";
  }
  const auto& restored = states[1];
  EXPECT_EQ(restored["objects"].value("obstacle", 0), static_cast<int>(saved.size()));
  EXPECT_EQ(restored["state"]["lives"], 2);
  // Every broken brick is worth 150 points, so three of them give 450 and leave 49 standing.
  EXPECT_EQ(restored["state"]["totalScore"], 150 * static_cast<int>(broken.size()));
  EXPECT_EQ(restored["state"]["afterContinue"], false);
}

TEST(LevelBuilder, EveryStartClearsThePowerUpsAndLetsTheBallHitBricks) {
  struct Case {
    const char* what;
    bool throughBall, fireBall;
  };
  // The two ball power-ups are tried one at a time, so clearing one cannot hide that the other was
  // left on.
  for (const Case c : {Case{"through-ball", true, false}, Case{"fire-ball", false, true}}) {
    SCOPED_TRACE(c.what);
    GameFixture game;
    DataHolder& data = DataHolder::getInstance();
    data.itemThroughBall = c.throughBall;
    data.itemFireBall = c.fireBall;
    data.itemPaddleEvent = true;
    data.itemPaddleCount = 2;
    // Collisions are switched off by hand in both cases, and the check after it makes sure the
    // final one does not pass merely because they were never off.
    setBallBrickCollisions(game.engine(), false);
    ASSERT_FALSE(ballCollidesWithBricks(game));
    startLevel(game, 2);
    EXPECT_FALSE(data.itemThroughBall);
    EXPECT_FALSE(data.itemFireBall);
    EXPECT_FALSE(data.itemPaddleEvent);
    EXPECT_EQ(data.itemPaddleCount, 0);
    EXPECT_TRUE(ballCollidesWithBricks(game));
  }
}

TEST(LevelBuilder, ScoreGoesBackToZeroOnlyAtTheStartAfterAGameOver) {
  GameFixture game;
  game.frame();
  DataHolder& data = DataHolder::getInstance();
  data.totalScore = 900;
  startLevel(game, 1);
  EXPECT_EQ(data.totalScore, 900) << "an ordinary start keeps the score";

  // With one life left, the next lost ball ends the game instead of leading to the interlude.
  data.lives = 1;
  game.ballBehaviour().onContactBegin(touching(game.engine().findTagged("fallcheck")));
  game.frame();
  ASSERT_EQ(game.engine().currentScene(), "GameOver");
  EXPECT_TRUE(data.scoreGuard);
  EXPECT_EQ(data.totalScore, 900) << "the finished game's score stays until the next start";

  // The game over left scoreGuard set; this start sees it, zeroes the score and clears it. The
  // start after that finds it clear and keeps the 300.
  startLevel(game, 1);
  EXPECT_EQ(data.totalScore, 0);
  EXPECT_FALSE(data.scoreGuard);
  data.totalScore = 300;
  startLevel(game, 1);
  EXPECT_EQ(data.totalScore, 300);
}
