#!/usr/bin/env bash
# Times the design generator (Release) on large designs.
# usage: bench/gen.sh [CELLS...]    (default 1000000)
set -euo pipefail
source "$(dirname "$0")/common.sh"

release_build gendesign
out="$(mktemp -d "${TMPDIR:-/tmp}/vexa-gen.XXXXXX")"
trap 'rm -rf "$out"' EXIT
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000000)

printf '%-40s %9s %9s %9s %6s\n' design wall_s rss_mb size_mb status
for n in "${sizes[@]}"; do
    for opts in "--macros 4" "--macros 8 --multirow 0.1" "--macros 4 --near-legal 3" "--macros 8 --global"; do
        rm -rf "$out/d"
        # shellcheck disable=SC2086
        timed "$out/log" "$build/apps/gendesign/gendesign" --out "$out/d" --cells "$n" $opts
        size="$(du -sm "$out/d" 2>/dev/null | cut -f1)"
        printf '%-40s %9s %9s %9s %6s\n' "$n $opts" "$WALL" "$RSS_MB" "${size:--}" "$STATUS"
    done
done
