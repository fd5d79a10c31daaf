"""The trace rules catch each fault they are for, and let a sound run pass."""

import unittest

from playtest import game, invariants


def state(frame, lives=3, level=1, score=0, ball=None, balls=1, scene="SampleScene", game_over=False):
    ball = {"x": 0.0, "y": -6.2, "vx": 0.0, "vy": 0.0, "bounceForce": 0.75} if ball is None else ball
    return {"frame": frame, "t": frame / 60, "event": "state", "scene": scene, "objects": {"ball": balls},
            "state": {"lives": lives, "numLevel": level, "lastLevel": 30, "totalScore": score,
                      "isGameOver": game_over},
            "ball": ball, "paddle": {"x": 0.0, "vx": 0.0, "scaleX": 1.0}}


def at(frame, kind, **fields):
    return {"frame": frame, "t": frame / 60, "event": kind, **fields}


def moving(x=0.0, y=0.0, vx=3.0, vy=6.7, force=0.75):
    return {"x": x, "y": y, "vx": vx, "vy": vy, "bounceForce": force}


def sound_run():
    return [at(0, "scene", name="SampleScene"), state(1), state(30, ball=moving()),
            at(40, "brick", index=3, score=150), state(41, score=150, ball=moving(vy=-6.7)),
            at(50, "brick", index=4, score=300), at(60, "log", level="error", text="Login failed"),
            at(70, "scene", name="Continue"), at(150, "scene", name="SampleScene"), state(151, score=300, lives=2),
            at(200, "scene", name="GameOver"), at(300, "scene", name="SampleScene"), state(301, score=0),
            state(400, ball=moving()), at(410, "brick", index=9, score=150), at(500, "end", reason="script", frames=500)]


class TraceCheckerTest(unittest.TestCase):
    def setUp(self):
        self.checker = invariants.TraceChecker(invariants.playing_field())

    def kinds(self, events):
        return {f.kind for f in self.checker.check(events)}

    def test_a_sound_run_passes(self):
        self.assertEqual(self.kinds(sound_run()), set())

    def test_each_fault_is_found(self):
        cases = [
            # (what, the events replacing the sound run's, the rule that must catch it)
            ("pushed through the side wall", [state(30, ball=moving(x=-198.5, vx=-100.0))], "ball-outside-field"),
            ("out through the ceiling", [state(30, ball=moving(y=9.5))], "ball-outside-field"),
            ("thrown at 100 units/s", [state(30, ball=moving(vx=-100.0, vy=0.0))], "ball-too-fast"),
            ("a ball at NaN (written as null)", [state(30, ball=moving(x=None))], "ball-not-finite"),
            ("a second ball", [state(30, balls=2)], "more-than-one-ball"),
            ("lives below zero", [state(30, lives=-1)], "lives-negative"),
            ("level 31", [state(30, level=31)], "level-out-of-range"),
            ("level 0", [state(30, level=0)], "level-out-of-range"),
            ("a brick scored twice", [at(40, "brick", index=3, score=300)], "brick-score"),
            ("a score no brick made", [state(30, score=150)], "score-without-bricks"),
            ("half a brick's score", [state(30, score=75)], "score-not-whole-bricks"),
            ("a stray error line", [at(60, "log", level="error", text="cannot invoke x")], "unexpected-error-line"),
        ]
        for what, replacement, rule in cases:
            with self.subTest(what):
                events = sound_run()
                frame = replacement[0]["frame"]
                kind = replacement[0]["event"]
                index = next(i for i, e in enumerate(events) if e["frame"] == frame and e["event"] == kind)
                events[index:index + 1] = replacement
                self.assertIn(rule, self.kinds(events))

    def test_a_run_resumed_from_the_menu_counts_from_its_saved_score(self):
        events = sound_run()
        at_game_over = next(i for i, e in enumerate(events) if e.get("name") == "GameOver")
        events[at_game_over:] = [at(200, "scene", name="Menu"), at(300, "scene", name="SampleScene"),
                                 state(301, score=4500, level=3), state(400, score=4500, level=3, ball=moving()),
                                 at(410, "brick", index=9, score=4650), state(411, score=4650, level=3),
                                 at(500, "end", reason="script", frames=500)]
        self.assertEqual(self.kinds(events), set())
        events[at_game_over + 4] = at(410, "brick", index=9, score=4675)  # not a whole number of bricks
        self.assertEqual(self.kinds(events), {"brick-score", "score-without-bricks"})

    def test_lives_go_below_zero_only_as_the_game_ends(self):
        events = sound_run()
        events[2:3] = [state(30, lives=-1, game_over=True)]
        self.assertEqual(self.kinds(events), set())

    def test_a_trace_without_its_end_is_a_crash(self):
        self.assertEqual(self.kinds(sound_run()[:-1]), {"no-end-event"})

    def test_a_launched_ball_must_break_a_brick_within_the_limit(self):
        minutes = 60 * 60
        stuck = [at(0, "scene", name="SampleScene"), state(10, ball=moving()),
                 state(11 * minutes, ball=moving()), at(11 * minutes, "end", reason="max-frames", frames=0)]
        self.assertIn("no-brick-for-too-long", self.kinds(stuck))
        # Seen only from the brick events, as the soak runner sees a run.
        late_brick = [at(0, "scene", name="SampleScene"), at(10, "brick", index=1, score=150),
                      at(11 * minutes, "brick", index=2, score=300), at(11 * minutes, "end", reason="max-frames",
                                                                        frames=0)]
        self.assertIn("no-brick-for-too-long", self.kinds(late_brick))
        # Time spent on an advertisement or waiting for the launch does not count.
        waiting = [at(0, "scene", name="SampleScene"), state(11 * minutes),
                   at(11 * minutes, "end", reason="max-frames", frames=0)]
        self.assertEqual(self.kinds(waiting), set())
        on_ad = [at(0, "scene", name="SampleScene"), state(10, ball=moving()), at(20, "ad", what="shown"),
                 at(11 * minutes, "ad", what="closed"), at(11 * minutes + 10, "end", reason="script", frames=0)]
        self.assertEqual(self.kinds(on_ad), set())

    def test_an_interlude_from_play_ends_after_two_seconds(self):
        def interlude(seconds, before="SampleScene"):
            return [at(0, "scene", name=before), at(10, "scene", name="Continue"),
                    at(10 + int(seconds * 60), "scene", name="SampleScene"),
                    at(10 + int(seconds * 60), "end", reason="script", frames=0)]
        self.assertEqual(self.kinds(interlude(2.05)), set())
        self.assertIn("interlude-too-long", self.kinds(interlude(30)))
        # Opened with --scene, an interlude has no signal to count from.
        self.assertEqual(self.kinds(interlude(30, before="Continue")[1:]), set())


class ProcessCheckTest(unittest.TestCase):
    def kinds(self, status, stderr):
        return {f.kind for f in invariants.check_process(game.RunResult(status, stderr), ("click: no button",))}

    def test_how_a_run_ended(self):
        cases = [
            ("a clean end", 0, "brickfall: warning: no sound\nbrickfall: error: Login failed\n", set()),
            ("the script's own stop", 1, "brickfall: s.txt:3: click: no button on an active object named \"X\"\n",
             set()),
            ("a sanitizer report", 86, "==1==ERROR: AddressSanitizer: heap-use-after-free\n",
             {"sanitizer", "exit-status"}),
            ("undefined behaviour", 0, "ball.cpp:10:5: runtime error: signed integer overflow\n", {"sanitizer"}),
            ("a crash", -11, "", {"signal"}),
            ("a hang", None, "", {"hang"}),
            ("a failed expect", 1, "brickfall: s.txt:4: expect state.lives == 3: actual 2\n",
             {"unexpected-stderr", "exit-status"}),
        ]
        for what, status, stderr, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.kinds(status, stderr), expected)


if __name__ == "__main__":
    unittest.main()
