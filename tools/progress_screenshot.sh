#!/usr/bin/env bash
# Writes a scripted week of practice into a temporary record and takes a screenshot of the progress
# window under Xvfb:  tools/progress_screenshot.sh BUILD_DIR OUT.png
set -euo pipefail
build=${1:?build folder}
out=${2:?png file}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/klangor-sample-record" "$work/verlauf.sqlite" 7 2 24
xvfb-run -a -s "-screen 0 1024x800x24" \
  "$build/tools/klangor-progress-view" "$work/verlauf.sqlite" Mia --screenshot "$out"
echo "screenshot: $out"
