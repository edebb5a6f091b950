#!/usr/bin/env bash
# Builds tovak and solves an example model (default: examples/facility.tov).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" "$here/build"
model="${1:-$here/examples/facility.tov}"
work="$(mktemp -d)"
cp "$model" "$work/"
cd "$work"
"$here/build/tovak" "$(basename "$model")" || status=$?
echo "(files written in $work)"
exit "${status:-0}"
