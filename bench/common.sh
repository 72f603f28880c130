# Shared by the bench scripts (sourced, not run).
# VEXA_BUILD names the Release build directory (default: build-release/ at the top of the repo).
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VEXA_BUILD:-$top/build-release}"
benchmarks="${VEXA_BENCHMARKS:-$top/../shared/benchmarks}"

# release_build TARGET...: configures and builds the given targets in Release.
release_build() {
    "$top/tools/setup"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEXA_TESTS=OFF >/dev/null
    cmake --build "$build" -j "$(nproc)" --target "$@" >/dev/null
}

# timed LOG COMMAND...: runs the command under /usr/bin/time -v with its output in LOG and sets
# WALL (seconds), RSS_MB (peak resident set) and STATUS (exit status).
timed() {
    local log="$1"
    shift
    local tlog="$log.time"
    STATUS=0
    /usr/bin/time -v -o "$tlog" "$@" >"$log" 2>&1 || STATUS=$?
    WALL="$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$tlog" |
        awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; printf "%.2f", s }')"
    local kb
    kb="$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tlog")"
    RSS_MB="$(awk -v k="${kb:-0}" 'BEGIN { printf "%.1f", k / 1024 }')"
    return 0
}

# aux_file AUX EXT: the path of the file with that extension that the .aux lists ("" when none).
aux_file() {
    local f
    f="$(tr -s ' \t\r' '\n\n\n' <"$1" | grep -i "\.$2\$" | tail -n 1 || true)"
    [ -n "$f" ] && echo "$(dirname "$1")/$f"
    return 0
}

# design_counts AUX: prints "cells nets" (movable nodes, nets; "-" when unknown).
design_counts() {
    local nodes nets cells="-" nnets="-"
    nodes="$(aux_file "$1" nodes)"
    nets="$(aux_file "$1" nets)"
    if [ -n "$nodes" ] && [ -f "$nodes" ]; then
        cells="$(awk 'tolower($1) == "numnodes" { n = $3 } tolower($1) == "numterminals" { t = $3 }
            $1 !~ /^#/ && NF >= 3 && $2 ~ /^[0-9.]+$/ { ++recs; if (tolower($4) ~ /^terminal/) ++terms }
            END { if (n != "") print n - t; else print recs - terms }' "$nodes")"
    fi
    if [ -n "$nets" ] && [ -f "$nets" ]; then
        nnets="$(awk 'tolower($1) == "numnets" { n = $3 } tolower($1) == "netdegree" { ++d }
            END { print (n != "" ? n : d + 0) }' "$nets")"
    fi
    echo "$cells $nnets"
}

# gen NAME CELLS [gendesign options]: the path of a generated design, made once into $build/bench-designs.
gen() {
    local name="$1" cells="$2" cache="$build/bench-designs"
    shift 2
    # A design older than the generator is written again: a cached one would hide a change of the generator.
    if [ ! -f "$cache/$name/$name.aux" ] || [ "$build/apps/gendesign/gendesign" -nt "$cache/$name/$name.aux" ]; then
        mkdir -p "$cache"
        "$build/apps/gendesign/gendesign" --out "$cache/$name" --name "$name" --cells "$cells" "$@" >/dev/null
    fi
    echo "$cache/$name/$name.aux"
}
