"""Delta debugging over the lines of a failing script: the smallest list of lines (that
it finds within its budget) for which `still_fails` holds, then shorter waits."""

import re
from concurrent.futures import ThreadPoolExecutor


class Budget:
    def __init__(self, tests):
        self.left = tests

    def take(self, n=1):
        granted = min(n, self.left)
        self.left -= granted
        return granted


def ddmin(units, still_fails, budget, jobs=1):
    """Zeller's ddmin: tries the chunks, then their complements, at finer and finer
    grain. Candidates of one round are tried in parallel; the first failing one in order
    wins, so the result does not depend on `jobs`."""
    n = 2
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        while len(units) >= 2 and budget.left > 0:
            size = len(units) / n
            chunks = [units[round(i * size):round((i + 1) * size)] for i in range(n)]
            complements = [units[:round(i * size)] + units[round((i + 1) * size):] for i in range(n)]
            candidates = [c for c in chunks + (complements if n > 2 else []) if c]
            candidates = candidates[:budget.take(len(candidates))]
            outcomes = list(pool.map(still_fails, candidates))
            winner = next((i for i, failed in enumerate(outcomes) if failed), None)
            if winner is None:
                if n >= len(units):
                    break
                n = min(len(units), n * 2)
            elif winner < len([c for c in chunks if c]):
                units, n = candidates[winner], 2
            else:
                units, n = candidates[winner], max(n - 1, 2)
    return units


_NUMBER = re.compile(r"^(frames|seconds) (\S+)$")


def shorten_waits(units, still_fails, budget):
    """Halves each wait while the failure stays."""
    units = list(units)
    for i, line in enumerate(units):
        while budget.left > 0:
            m = _NUMBER.match(units[i])
            if not m:
                break
            value = float(m.group(2))
            smaller = int(value) // 2 if m.group(1) == "frames" else round(value / 2, 3)
            if smaller <= 0 or smaller == value:
                break
            candidate = units[:i] + [f"{m.group(1)} {smaller:g}"] + units[i + 1:]
            budget.take()
            if not still_fails(candidate):
                break
            units = candidate
    return units


def shrink(units, still_fails, tests=400, jobs=1):
    budget = Budget(tests)
    units = ddmin(list(units), still_fails, budget, jobs)
    return shorten_waits(units, still_fails, budget)
