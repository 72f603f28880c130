#!/usr/bin/env bash
# Scores a design with a Release orbis_evaluation and reports its wall time and peak memory.
# usage: bench/eval.sh design.aux [placement.pl] [target_util]
#   placement.pl defaults to the .pl that the .aux lists, target_util to 1.0.
#   VEXA_BUILD names the Release build directory (default: build/ at the top of the repo).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEXA_BUILD:-$top/build}"

if [ $# -lt 1 ] || [ $# -gt 3 ]; then
    echo "usage: $0 design.aux [placement.pl] [target_util]" >&2
    exit 2
fi
aux="$1"
[ -f "$aux" ] || { echo "$aux: no such file" >&2; exit 2; }
if [ $# -ge 2 ]; then
    pl="$2"
else
    listed="$(tr -s ' \t\r' '\n\n\n' < "$aux" | grep '\.pl$' | tail -n 1 || true)"
    [ -n "$listed" ] || { echo "$aux lists no .pl file; give one" >&2; exit 2; }
    pl="$(dirname "$aux")/$listed"
fi
target="${3:-1.0}"

bin="$build/evaluation/orbis_evaluation"
if [ ! -x "$bin" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "$(nproc)" --target orbis_evaluation >/dev/null
fi

log="$(mktemp)"
out="$(mktemp)"
trap 'rm -f "$log" "$out"' EXIT
status=0
/usr/bin/time -v "$bin" "$aux" "$pl" "$target" >"$out" 2>"$log" || status=$?
grep -E '^  (total nodes|total nets|HPWL|Scaled HPWL) ' "$out" || tail -n 3 "$out"
wall="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log")"
rss="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")"
printf 'design      : %s\n' "$aux"
printf 'exit status : %s\n' "$status"
printf 'wall time   : %s\n' "$wall"
printf 'peak RSS    : %s MB\n' "$(( ${rss:-0} / 1024 ))"
exit "$status"
