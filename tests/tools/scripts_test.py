"""Random scripts repeat from their seed, cover every start, parse back, and count the
input that ran; shrinking finds the lines a failure needs."""

import unittest

from playtest import scripts, shrink


class ScriptWriterTest(unittest.TestCase):
    def setUp(self):
        self.writer = scripts.ScriptWriter()

    def test_a_run_repeats_from_its_seed_and_index(self):
        self.assertEqual(self.writer.write(4, 17, 50).render(), self.writer.write(4, 17, 50).render())
        self.assertNotEqual(self.writer.write(4, 17, 50).render(), self.writer.write(4, 18, 50).render())

    def test_any_180_runs_in_a_row_start_from_every_scene_at_every_level(self):
        starts = set()
        for index in range(100, 280):
            flags = self.writer.write(1, index, 1).flags
            starts.add((flags[flags.index("--scene") + 1], flags[flags.index("--level") + 1]))
        self.assertEqual(len(starts), len(scripts.scene_names()) * 30)

    def test_a_click_comes_only_where_its_button_is_on_screen(self):
        for index in range(60):
            script = self.writer.write(2, index, 40)
            scene = script.flags[script.flags.index("--scene") + 1]
            clicks = [i for i, line in enumerate(script.units) if line.startswith("click ")]
            for i in clicks:
                self.assertEqual(i, 1)
                _, shown = self.writer.buttons[scene][script.units[i].split()[1]]
                self.assertTrue(shown)

    def test_a_rendered_script_parses_back(self):
        script = self.writer.write(3, 5, 30)
        again = scripts.parse(script.render())
        self.assertEqual((again.flags, again.units), (script.flags, script.units))

    def test_counts_the_input_that_ran_before_the_end(self):
        script = scripts.MonkeyScript(["--frame-dt", "0.05"], ["tap 0.1 0.1", "frames 10", "hold left", "seconds 1",
                                                               "frame-dt 0.1", "seconds 1", "key Space", "frames 5"])
        self.assertEqual(script.events_run(0), 1)
        self.assertEqual(script.events_run(11), 2)
        self.assertEqual(script.events_run(31), 3)  # the third: frame-dt, at that frame
        self.assertEqual(script.events_run(40), 3)
        self.assertEqual(script.events_run(41), 4)
        self.assertEqual(script.units_through(35), script.units[:6])


class ShrinkTest(unittest.TestCase):
    def test_finds_the_two_lines_a_failure_needs(self):
        units = [f"frames {i}" for i in range(40)]
        units[7], units[31] = "hold left", "tap 0.9 0.5"
        tries = []

        def still_fails(candidate):
            tries.append(candidate)
            return "hold left" in candidate and "tap 0.9 0.5" in candidate

        self.assertEqual(shrink.shrink(units, still_fails, tests=200, jobs=3), ["hold left", "tap 0.9 0.5"])
        self.assertLessEqual(len(tries), 200)

    def test_shortens_the_waits_a_failure_needs_less_of(self):
        def still_fails(candidate):
            return any(line.startswith("frames ") and int(line.split()[1]) >= 5 for line in candidate)

        self.assertEqual(shrink.shrink(["frames 80"], still_fails, tests=50), ["frames 5"])

    def test_stops_at_its_budget(self):
        calls = []
        shrink.shrink([f"frames {i}" for i in range(64)], lambda c: calls.append(c) or True, tests=10)
        self.assertEqual(len(calls), 10)


if __name__ == "__main__":
    unittest.main()
