#!/bin/sh
# tools/pace on one level run and one game of the novice bot: the CSV holds the one row
# it must, and the chart is drawn.
#   pace_report_test.sh PACE BRICKFALL OUT_DIR
set -eu
"$1" --binary "$2" --bots novice --levels 1 --seeds 1 --games 1 --jobs 2 --out "$3" > /dev/null
/usr/bin/python3 - "$3/pace.csv" <<'CHECK'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
assert [(r["bot"], r["level"], r["runs"], r["games"]) for r in rows] == [("novice", "1", "1", "1")], rows
row = rows[0]
assert float(row["reach_share"]) == 1.0, "every game starts at level 1"
assert float(row["stretch_max_s"]) > 0 and row["lives_lost_mean"] != "", row
CHECK
test -s "$3/pace.png"
