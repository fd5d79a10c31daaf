"""Random scripts in the game's own script language (README, "Scripts"): taps, presses,
moves, holds, steering, keys, button clicks, the window's focus, the ad and leaderboard
fault switches, the bot, changes of frame duration, with waits between them and a
snapshot after every wait."""

import json
import math
import random
import shlex
from dataclasses import dataclass, field

from .game import ASSETS

SCREEN_W, SCREEN_H = 720, 1280
FRAME_DTS = (1 / 60, 1 / 60, 1 / 60, 1 / 30, 0.05, 0.1)
# Escape quits from the menu, so it comes up a third as often as the others.
KEYS = (("Space", 1), ("Return", 1), ("Left", 1), ("Right", 1), ("Tab", 1), ("A", 1), ("P", 1), ("Escape", 1 / 3),
        ("Up", 1))
# Lines that give input or flip a switch; the rest wait, snapshot or comment.
INPUT_COMMANDS = frozenset({"tap", "press", "move", "release", "hold", "steer", "key", "click", "input", "ad",
                            "services", "autoplay", "frame-dt", "frames-us", "quit"})
HEADER = "# monkey"


def scene_names(assets=ASSETS):
    return sorted(p.stem for p in (assets / "scenes").glob("*.json"))


def scene_buttons(assets=ASSETS):
    """The buttons of each scene: scene -> {name: ((x, y), on screen at the start)},
    centres as fractions of the screen. The pause screen's show only while paused."""
    buttons = {}
    for path in sorted((assets / "scenes").glob("*.json")):
        for o in json.loads(path.read_text())["objects"]:
            if "button" in o:
                x, y, w, h = o["button"]["rect"]
                centre = (round((x + w / 2) / SCREEN_W, 4), round((y + h / 2) / SCREEN_H, 4))
                buttons.setdefault(path.stem, {})[o["name"]] = (centre, not o.get("whilePaused", False))
    return buttons


@dataclass
class MonkeyScript:
    """One run: its command-line flags and its lines. `units` are the lines that matter
    (input and waits); a snapshot follows every wait when rendered."""
    flags: list
    units: list = field(default_factory=list)

    def render(self, units=None):
        out = [HEADER + " " + shlex.join(self.flags)]
        for line in self.units if units is None else units:
            out.append(line)
            if is_wait(line):
                out.append("snapshot")
        out.append("snapshot")
        return "\n".join(out) + "\n"

    def frame_dt(self):
        return float(self.flags[self.flags.index("--frame-dt") + 1]) if "--frame-dt" in self.flags else 1 / 60

    def input_events(self, units=None):
        return sum(1 for u in (self.units if units is None else units) if is_input(u))

    def units_through(self, frame):
        """The units up to the one during which `frame` runs, and the wait after it: a
        run is the same up to there without the rest."""
        for i, (_, start, end) in enumerate(frame_spans(self.units, self.frame_dt())):
            if end > frame:
                after = i + 1
                return self.units[:after + 1 if after < len(self.units) and is_wait(self.units[after]) else after]
        return list(self.units)

    def events_run(self, frames_run):
        """How many input lines ran before the run ended after `frames_run` frames."""
        return sum(is_input(line) for line, start, _ in frame_spans(self.units, self.frame_dt()) if start <= frames_run)


def is_wait(line):
    return line.split(" ", 1)[0] in ("frames", "seconds")


def is_input(line):
    return line.split(" ", 1)[0] in INPUT_COMMANDS


def frame_spans(units, dt):
    """Each line with the frames it starts and ends at (a `frame-dt` line changes the
    duration of the frames after it)."""
    frame = 0
    for line in units:
        words = line.split()
        taken = {"tap": 1, "click": 2, "quit": 1}.get(words[0], 0)
        if words[0] == "frames":
            taken = int(words[1])
        elif words[0] == "seconds":
            taken = math.ceil(float(words[1]) / dt - 1e-9)
        elif words[0] == "frames-us":
            taken = len(words) - 1
        elif words[0] == "frame-dt":
            dt = float(words[1])
        yield line, frame, frame + taken
        frame += taken


def parse(text):
    """A script written by render() back into flags and units."""
    lines = text.splitlines()
    flags = shlex.split(lines[0][len(HEADER):]) if lines and lines[0].startswith(HEADER) else []
    units = [ln for ln in lines[1:] if ln.strip() and not ln.startswith("#") and ln.strip() != "snapshot"]
    return MonkeyScript(flags, units)


class ScriptWriter:
    """Writes seeded random scripts. Run `index` of a series starts in scene
    index % scenes and at level 1 + index // scenes % 30, so every pair of start scene
    and level comes up in any 180 runs in a row."""

    def __init__(self, assets=ASSETS):
        self.scenes = scene_names(assets)
        self.buttons = scene_buttons(assets)
        # Every button's place on any scene; the Quit buttons end the run, so they get a
        # quarter of the others' share.
        places = sorted({(name, c) for by_name in self.buttons.values() for name, (c, _) in by_name.items()})
        self.button_places = [(0.25 if name == "QuitButton" else 1.0, c) for name, c in places]

    def write(self, seed, index, input_events):
        rng = random.Random(seed * 1_000_003 + index)
        scene = self.scenes[index % len(self.scenes)]
        level = 1 + index // len(self.scenes) % 30
        dt = rng.choice(FRAME_DTS)
        flags = ["--seed", str(rng.randrange(1 << 31)), "--scene", scene, "--level", str(level),
                 "--frame-dt", f"{dt:.6g}"]
        script = MonkeyScript(flags)
        autoplay = False
        held = False
        # A click needs its button on screen: only at the start is it sure to be there.
        # Later taps on the buttons' places press whichever button is there.
        start_buttons = sorted(n for n, (_, shown) in self.buttons.get(scene, {}).items()
                               if shown and n != "QuitButton")
        if start_buttons and rng.random() < 0.5:
            script.units += [f"frames {rng.randint(1, 40)}", "click " + rng.choice(start_buttons)]
        while script.input_events() < input_events:
            line = self._input(rng, held, autoplay)
            words = line.split()
            if words[0] == "autoplay":
                autoplay = words[1] == "on"
            held = words[0] in ("press", "hold", "steer") or (held and words[0] not in ("release", "tap", "click"))
            script.units.append(line)
            script.units.append(self._wait(rng, autoplay))
        if rng.random() < 0.1:
            script.units.append("quit")
        return script

    def _input(self, rng, held, autoplay):
        def point():
            return f"{rng.random():.3f} {rng.random():.3f}"

        def button():
            weights = [w for w, _ in self.button_places]
            x, y = rng.choices([c for _, c in self.button_places], weights)[0]
            return f"{x:.4f} {y:.4f}"

        choices = [
            (12, lambda: "tap " + point()),
            (5, lambda: "tap " + button()),
            (6, lambda: "press " + point()),
            (8 if held else 3, lambda: "move " + point()),
            (6 if held else 2, lambda: "release"),
            (12, lambda: "hold " + rng.choice(("left", "right"))),
            (3, lambda: "steer " + point()),
            (5, lambda: "key " + rng.choices([k for k, _ in KEYS], [w for _, w in KEYS])[0]),
            (1.5, lambda: "input " + rng.choice(("focus-lost", "focus-gained"))),
            (0.1, lambda: "input quit"),
            (3, lambda: "ad close"),
            (2, lambda: "ad fill " + rng.choice(("on", "off"))),
            (1, lambda: f"ad latency {rng.choice((0, 0.1, 0.5, 1.5, 4))}"),
            (3, lambda: f"services {rng.choice(('signin', 'auth', 'report'))} {rng.choice(('ok', 'fail'))}"),
            (1, lambda: "services close"),
            (0.5, lambda: f"services reported {rng.choice(('ok', 'fail'))}"),
            (0.5, lambda: f"frame-dt {rng.choice(FRAME_DTS):.6g}"),
            (0.3, lambda: "frames-us " + " ".join(str(rng.randint(1000, 120000)) for _ in range(rng.randint(1, 6)))),
            (2 if autoplay else 4, lambda: "autoplay " + ("off" if autoplay else "on")),
        ]
        total = sum(w for w, _ in choices)
        pick = rng.uniform(0, total)
        for weight, make in choices:
            pick -= weight
            if pick <= 0:
                return make()
        return choices[-1][1]()

    def _wait(self, rng, autoplay):
        roll = rng.random()
        if autoplay and roll < 0.5:
            return f"seconds {rng.choice((1, 2, 3, 5, 8))}"
        if roll < 0.65:
            return f"frames {rng.randint(1, 8)}"
        if roll < 0.95:
            return f"frames {rng.randint(9, 60)}"
        return f"seconds {rng.choice((2, 4, 8))}"
