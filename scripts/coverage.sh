#!/usr/bin/env bash
# Line coverage of src/ by the test suite: builds the tests with gcov counts (preset
# coverage, in build/coverage), runs them, and prints the share of the lines of src/ that
# ran. Every file it writes is under build/coverage. Exits with the tests' status, after
# printing the figure either way.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset coverage
cmake --build --preset coverage -j 4
# Counts left by an earlier run would add to this one's.
find build/coverage -name '*.gcda' -delete
status=0
ctest --preset coverage || status=$?

# gcov comes with g++ and reads the counts of its own version.
# One gcov at a time: gcovr's parallel mode can hang after a parse error.
gcovr --root . --object-directory build/coverage --filter 'src/' \
      --txt build/coverage/coverage.txt --json-summary build/coverage/coverage.json
python3 - build/coverage/coverage.json <<'PY'
import json, sys
s = json.load(open(sys.argv[1]))
print("Line coverage of src/: %.1f%% (%d of %d lines; per file in build/coverage/coverage.txt)"
      % (100.0 * s["line_covered"] / s["line_total"], s["line_covered"], s["line_total"]))
PY
exit "$status"
