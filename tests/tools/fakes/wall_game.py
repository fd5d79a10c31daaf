#!/usr/bin/env python3
"""Stands in for brickfall in the tools' own tests: plays a script headless as far as
the tools can tell (exit status, trace), with one planted fault. When the script has
held left and later taps the right half of the screen, the ball leaves the field
through the left wall at the next snapshot."""

import json
import sys


def main(argv):
    flag = {argv[i]: argv[i + 1] for i in range(len(argv) - 1) if argv[i].startswith("--")}
    lines = [ln.split() for ln in open(flag["--script"]).read().splitlines() if ln and not ln.startswith("#")]
    frame, held_left, broken = 0, False, False
    with open(flag["--trace"], "w") as trace:
        def event(kind, **fields):
            trace.write(json.dumps({"frame": frame, "t": round(frame / 60, 6), "event": kind, **fields}) + "\n")

        event("scene", name="SampleScene")
        for words in lines:
            if words[0] == "frames":
                frame += int(words[1])
            elif words == ["hold", "left"]:
                held_left = True
            elif words[0] == "tap" and float(words[1]) > 0.5 and held_left:
                broken = True
            elif words[0] == "snapshot":
                x = -198.5 if broken else 0.0
                event("state", scene="SampleScene", objects={"ball": 1},
                      state={"lives": 3, "numLevel": 26, "lastLevel": 30, "totalScore": 0},
                      ball={"x": x, "y": -5.9, "vx": -100.0 if broken else 0.0, "vy": 0.0, "bounceForce": 0.75},
                      paddle={"x": -3.7, "vx": 0.0, "scaleX": 1.0})
        event("end", reason="script", frames=frame)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
