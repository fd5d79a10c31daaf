"""The tools find what they are for: the monkey a ball through the wall (shrunk to the
two lines that cause it), the kill test a settings file written in place."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools"
FAKES = Path(__file__).resolve().parent / "fakes"


def run_tool(name, *args, env=None):
    return subprocess.run([sys.executable, str(TOOLS / name), *map(str, args)], capture_output=True, text=True,
                          env=env, timeout=600)


class MonkeyTest(unittest.TestCase):
    def test_finds_the_ball_outside_the_field_and_shrinks_the_script_to_its_cause(self):
        with tempfile.TemporaryDirectory() as out:
            done = run_tool("monkey", "--binary", FAKES / "wall_game.py", "--runs", 6, "--events-per-run", 40,
                            "--jobs", 2, "--out", out)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            self.assertIn("ball-outside-field", done.stdout)
            (found,) = [p for p in Path(out).iterdir() if p.name.startswith("ball-outside-field")]
            lines = [ln for ln in (found / "shrunk.txt").read_text().splitlines()
                     if not ln.startswith("#") and ln != "snapshot"]
            self.assertEqual(len(lines), 2, lines)
            self.assertEqual(lines[0], "hold left")
            self.assertTrue(lines[1].startswith("tap "), lines)
            replay = run_tool("monkey", "--binary", FAKES / "wall_game.py", "--replay", found / "shrunk.txt")
            self.assertEqual(replay.returncode, 1)
            self.assertIn("ball-outside-field", replay.stdout)


class KillSavesTest(unittest.TestCase):
    def kill(self, save, kills, trials):
        env = dict(os.environ, FAKE_SAVE=save)
        return run_tool("kill-saves", "--binary", FAKES / "settings_game.py", "--kills", kills,
                        "--max-trials", trials, "--jobs", 2, env=env)

    def test_a_file_written_in_place_is_caught_half_written(self):
        done = self.kill("torn", 1, 4)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"; [1-9]\d* lost or broken files")

    def test_a_file_replaced_whole_always_survives(self):
        done = self.kill("atomic", 3, 200)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("0 lost or broken files", done.stdout)


if __name__ == "__main__":
    unittest.main()
