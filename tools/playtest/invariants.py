"""What must hold in every run of the game, whatever the input: checked on the trace
(state snapshots, brick, scene, ad and log events) and on how the process ended."""

import json
import math
from dataclasses import dataclass

from .game import ASSETS, EXPECTED_ERRORS

# How far the ball's centre may stray past a wall's inner face: the ball's radius is
# 0.15, so a centre beyond the face by this much has gone into the wall.
FIELD_TOLERANCE = 0.05
# A ball faster than this many times the faster of its own speed (bounceForce / mass)
# and the paddle's (which can push it sideways) was thrown by something else.
SPEED_FACTOR = 1.5
SPEED_SLACK = 2.0
# The longest a launched ball may fly without breaking a brick. Bot runs from the late
# levels, with their unbreakable rows, stay well under it since the loop turn exists.
MAX_BRICKLESS_SECONDS = 600.0
# An interlude ("Continue", "LevelUp") entered from the playing scene ends just after
# 2 seconds. (One opened with --scene has no signal to count from and waits.)
INTERLUDE_SECONDS = 2.0
INTERLUDES = ("Continue", "LevelUp")
PLAYING_SCENE = "SampleScene"
# After these the next game starts from 0: the game-over scene, and the menu (reached from
# the pause screen, which abandons the game).
NEW_GAME_SCENES = ("GameOver", "Menu")
BRICK_SCORE = 150
LAST_LEVEL = 30


@dataclass(frozen=True)
class Finding:
    kind: str  # the rule that broke, e.g. "ball-outside-field"
    frame: int
    t: float
    message: str

    def __str__(self):
        return f"{self.kind} at frame {self.frame} (t={self.t:.3f}): {self.message}"


@dataclass(frozen=True)
class PlayingField:
    """Inner faces of the walls and the fall check of the playing scene, world units."""
    left: float
    right: float
    top: float
    bottom: float
    ball_mass: float
    paddle_speed: float


def playing_field(assets=ASSETS):
    """Reads the walls, the fall check and the ball's mass from the playing scene."""
    with open(assets / "scenes" / f"{PLAYING_SCENE}.json") as f:
        objects = {o["name"]: o for o in json.load(f)["objects"]}

    def extent(name):
        o = objects[name]
        width, height = o["colliders"][0]["size"]
        x, y = o["position"][:2]
        turn = math.radians(o.get("rotation", 0.0))
        # Half extents of the turned box along x and y.
        half_x = abs(width / 2 * math.cos(turn)) + abs(height / 2 * math.sin(turn))
        half_y = abs(width / 2 * math.sin(turn)) + abs(height / 2 * math.cos(turn))
        return x - half_x, x + half_x, y - half_y, y + half_y

    left = extent("LeftWall")[1]
    right = extent("RightWall")[0]
    # The sloping ceiling's lowest face point is below its box's bottom extent; its
    # highest is bottom extent plus the slope, which is what the ball can reach.
    top_wall = objects["TopWall"]
    _, _, ceiling_low, _ = extent("TopWall")
    slope = abs(top_wall["colliders"][0]["size"][0] * math.sin(math.radians(top_wall.get("rotation", 0.0))))
    top = ceiling_low + slope
    bottom = extent("FallCheck")[3]
    mass = objects["Ball"]["body"]["mass"]
    paddle_speed = next(b["fields"]["moveSpeed"] for b in objects["Paddle"]["behaviours"] if b["type"] == "Paddle")
    return PlayingField(left, right, top, bottom, mass, paddle_speed)


def _finite(*values):
    return all(isinstance(v, (int, float)) and math.isfinite(v) for v in values)


class TraceChecker:
    """Walks a trace in order and reports the first breach of each rule."""

    def __init__(self, field, max_brickless_seconds=MAX_BRICKLESS_SECONDS, frame_dt=1 / 60,
                 tolerated_errors=()):
        self.field = field
        self.max_brickless = max_brickless_seconds
        self.interlude_limit = INTERLUDE_SECONDS + 3 * frame_dt + 0.05
        # Error lines that end a script on purpose (the caller's own script faults).
        self.tolerated_errors = tuple(tolerated_errors)

    def check(self, events):
        self.begin()
        for e in events:
            self.feed(e)
        return self.finish()

    def begin(self):
        self.findings = {}
        self.scene, self.scene_since = None, 0.0
        self.score = 0  # the score the brick events add up to
        self.new_game_since_brick = False
        self.launched = False
        self.progress_t = 0.0
        self.ad_on_screen = False
        self.timed_interlude = False
        self.last_frame, self.last_t = -1, 0.0
        self.ended = False

    def feed(self, e):
        if self.ended:
            self._fail("event-after-end", e, f"{e.get('event')} after the end event")
            return
        frame, t = e.get("frame", -1), e.get("t", 0.0)
        if frame < self.last_frame or t < self.last_t - 1e-9:
            self._fail("time-goes-back", e, f"frame {frame} t={t} after frame {self.last_frame} t={self.last_t}")
        self.last_frame, self.last_t = frame, t
        kind = e.get("event")
        # Before the event's own handling: a brick or a scene ends the stretch it closes.
        self._check_progress(e)
        handler = getattr(self, "_on_" + str(kind), None)
        if handler:
            handler(e)
        self.ended = kind == "end"

    def finish(self):
        if not self.ended:
            self._fail("no-end-event", {"frame": self.last_frame, "t": self.last_t},
                       "the trace stops without its end event (a crash or a kill)")
        return list(self.findings.values())

    def _fail(self, kind, e, message):
        if kind not in self.findings:
            self.findings[kind] = Finding(kind, e.get("frame", -1), e.get("t", 0.0), message)

    # --- events -------------------------------------------------------------
    def _on_scene(self, e):
        name, t = e.get("name"), e.get("t", 0.0)
        self._check_interlude(e)
        self.timed_interlude = name in INTERLUDES and self.scene == PLAYING_SCENE
        if name in NEW_GAME_SCENES:
            self.new_game_since_brick = True
        self.scene, self.scene_since = name, t
        self.launched = False
        self.progress_t = t

    def _on_brick(self, e):
        score = e.get("score")
        if self.new_game_since_brick:
            # A new game counts from 0, a run resumed from the menu from the score it was
            # saved with: either way a whole number of bricks.
            if not isinstance(score, int) or score < BRICK_SCORE or score % BRICK_SCORE:
                self._fail("brick-score", e, f"brick {e.get('index')} took a new game's score to {score}")
        elif score != self.score + BRICK_SCORE:
            self._fail("brick-score", e,
                       f"brick {e.get('index')} took the score to {score}, expected {self.score + BRICK_SCORE}")
        self.score = score if isinstance(score, int) else expected
        self.new_game_since_brick = False
        self.launched = True
        self.progress_t = e.get("t", 0.0)

    def _on_ad(self, e):
        if e.get("what") == "shown":
            self.ad_on_screen = True
        elif e.get("what") == "closed":
            self.ad_on_screen = False
            self.progress_t = e.get("t", 0.0)

    def _on_log(self, e):
        if e.get("level") != "error":
            return
        text = e.get("text", "")
        if text in EXPECTED_ERRORS or any(s in text for s in self.tolerated_errors):
            return
        self._fail("unexpected-error-line", e, text)

    def _on_end(self, e):
        if e.get("reason") not in ("script", "quit", "max-frames", "error"):
            self._fail("end-reason", e, f"unknown end reason {e.get('reason')!r}")
        self._check_interlude(e)

    def _check_interlude(self, e):
        lasted = e.get("t", 0.0) - self.scene_since
        if self.timed_interlude and lasted > self.interlude_limit:
            self._fail("interlude-too-long", e, f"{self.scene} lasted {lasted:.2f} s")

    def _on_state(self, e):
        state = e.get("state") or {}
        lives, level, score = state.get("lives"), state.get("numLevel"), state.get("totalScore")
        # Below 0 only in the instant between the last loss and the game-over handling
        # (two paddle-breakers due at once take 1 to -1).
        if not isinstance(lives, int) or (lives < 0 and not state.get("isGameOver")):
            self._fail("lives-negative", e, f"lives {lives} with no game over raised")
        if not isinstance(level, int) or not 1 <= level <= LAST_LEVEL or state.get("lastLevel") != LAST_LEVEL:
            self._fail("level-out-of-range", e, f"numLevel {level}, lastLevel {state.get('lastLevel')}")
        if not isinstance(score, int) or score < 0 or score % BRICK_SCORE:
            self._fail("score-not-whole-bricks", e, f"totalScore {score}")
        elif score != self.score and not self.new_game_since_brick:
            self._fail("score-without-bricks", e, f"totalScore {score}, but the broken bricks add up to {self.score}")
        balls = (e.get("objects") or {}).get("ball", 0)
        if balls > 1:
            self._fail("more-than-one-ball", e, f"{balls} balls")
        ball = e.get("ball")
        if ball is not None:
            self._check_ball(e, ball)
        paddle = e.get("paddle")
        if paddle is not None:
            x = paddle.get("x")
            f = self.field
            if not _finite(x, paddle.get("vx"), paddle.get("scaleX")) or not f.left - FIELD_TOLERANCE <= x <= f.right + FIELD_TOLERANCE:
                self._fail("paddle-outside-field", e, f"paddle {paddle}")

    def _check_ball(self, e, ball):
        x, y, vx, vy, force = (ball.get(k) for k in ("x", "y", "vx", "vy", "bounceForce"))
        if not _finite(x, y, vx, vy, force):
            self._fail("ball-not-finite", e, f"ball {ball}")
            return
        speed = math.hypot(vx, vy)
        if self.scene == PLAYING_SCENE:
            f = self.field
            inside = (f.left - FIELD_TOLERANCE <= x <= f.right + FIELD_TOLERANCE and
                      f.bottom - FIELD_TOLERANCE <= y <= f.top + FIELD_TOLERANCE)
            if not inside:
                self._fail("ball-outside-field", e, f"ball at ({x}, {y}) moving ({vx}, {vy})")
            if speed > 0.05 and not self.launched:
                self.launched = True
                self.progress_t = e.get("t", 0.0)
        limit = SPEED_FACTOR * max(abs(force) / self.field.ball_mass, self.field.paddle_speed) + SPEED_SLACK
        if speed > limit:
            self._fail("ball-too-fast", e, f"speed {speed:.2f} above {limit:.2f} (bounceForce {force})")

    def _check_progress(self, e):
        if self.scene != PLAYING_SCENE or not self.launched or self.ad_on_screen:
            return
        t = e.get("t", 0.0)
        if t - self.progress_t > self.max_brickless:
            self._fail("no-brick-for-too-long", e,
                       f"no brick broken since t={self.progress_t:.1f} ({t - self.progress_t:.0f} s of play)")


def check_process(result, tolerated_errors=()):
    """Findings about how the process ended: a hang, a signal, a sanitizer report, an exit
    status other than 0 (or 1 for a tolerated script stop), a stray line on stderr."""
    out = []
    end = {"frame": -1, "t": 0.0}
    if result.trace:
        end = result.trace[-1]
    report = result.sanitizer_report()
    if report:
        out.append(Finding("sanitizer", end.get("frame", -1), end.get("t", 0.0), report))
    if result.timed_out:
        out.append(Finding("hang", end.get("frame", -1), end.get("t", 0.0), "the run did not end in time"))
    elif result.status < 0:
        out.append(Finding("signal", end.get("frame", -1), end.get("t", 0.0), f"killed by signal {-result.status}"))
    tolerated_stop = False
    for line in result.stderr.splitlines():
        if line.startswith(("brickfall: warning: ", "brickfall: info: ")):
            continue
        if line.startswith("brickfall: error: ") and line[len("brickfall: error: "):] in EXPECTED_ERRORS:
            continue
        if any(s in line for s in tolerated_errors):
            tolerated_stop = True
            continue
        if not report:
            out.append(Finding("unexpected-stderr", end.get("frame", -1), end.get("t", 0.0), line[:300]))
        break
    if result.status not in (None, 0) and result.status > 0 and not (result.status == 1 and tolerated_stop):
        out.append(Finding("exit-status", end.get("frame", -1), end.get("t", 0.0), f"exit status {result.status}"))
    if result.trace_fault:
        out.append(Finding("trace-not-json", end.get("frame", -1), end.get("t", 0.0), result.trace_fault))
    return out
