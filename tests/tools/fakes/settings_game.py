#!/usr/bin/env python3
"""Stands in for brickfall in the kill test's own tests: saves "timerGuard" into the
settings file like the game, either as the game must (FAKE_SAVE=atomic: a corrupt file
kept as .corrupt, then a temporary file, synced, renamed over the old one) or by
copying the temporary file over the old one, slowly (FAKE_SAVE=torn), so a kill can
leave half a file."""

import json
import os
import sys
import time


def main(argv):
    prefs = argv[argv.index("--prefs") + 1]
    entries = {}
    if os.path.exists(prefs):
        try:
            with open(prefs, "rb") as f:
                entries = json.loads(f.read())
        except ValueError:
            backups = (prefs + ".corrupt" + (f".{n}" if n else "") for n in range(1000))
            os.link(prefs, next(b for b in backups if not os.path.exists(b)))
    entries["timerGuard"] = 1
    text = (json.dumps(entries, indent=2) + "\n").encode()
    temp = f"{prefs}.tmp.{os.getpid()}.0"
    with open(temp, "wb") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    if os.environ.get("FAKE_SAVE") == "torn":
        with open(prefs, "wb") as f:
            for at in range(0, len(text), 4096):
                f.write(text[at:at + 4096])
                f.flush()
                time.sleep(0.001)
        os.unlink(temp)
    else:
        os.rename(temp, prefs)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
