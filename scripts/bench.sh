#!/usr/bin/env bash
# Builds the benchmarks if needed, runs every one built from bench/ (whatever
# their names, as bench/CMakeLists.txt defines them), and prints one table of
# their goals with the load average each ran under. Exits 1 when a goal is
# missed, when a benchmark fails, or when it prints no goal line at all.
#
#   scripts/bench.sh                 run them all
#   scripts/bench.sh NAME...         run only these (bench_latency ...)
#   scripts/bench.sh --readme        run them all and write the table into
#                                    bench/README.md (between its table marks)
#
# Every benchmark prints, per goal, one line:
#   goal | <bench> | <figure> | <measured value with unit> | <goal text> | met
# (or "missed"; bench/goal_line.h: printGoal). The full output of each is
# kept in BUILD_DIR/bench-logs/NAME.log.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"

readme=false
only=()
for arg in "$@"; do
    case "$arg" in
        --readme) readme=true ;;
        -h | --help)
            sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
            exit 0
            ;;
        -*)
            echo "bench.sh: unknown option $arg (see --help)" >&2
            exit 2
            ;;
        *) only+=("$arg") ;;
    esac
done
if $readme && ((${#only[@]} > 0)); then
    echo "bench.sh: --readme writes the table of a whole run; name no benchmark with it" >&2
    exit 2
fi

# The same configuration as scripts/build.sh, so the compiler cache hits.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
# bench/all: every program of the bench folder; the programs they start come
# with them (bench/CMakeLists.txt).
nice cmake --build "$build" -j"$(nproc)" --target bench/all >&2

# The benchmark programs are the executables bench/all is made of.
mapfile -t programs < <(ninja -C "$build" -t query bench/all |
    awk '/^  input:/ { on = 1; next } /^  outputs:/ { on = 0 } on && $1 ~ /(^|\/)bench_[^\/]*$/ { print $1 }')
if ((${#programs[@]} == 0)); then
    echo "bench.sh: no benchmark found in $build (bench/all is empty)" >&2
    exit 1
fi
if ((${#only[@]} > 0)); then
    chosen=()
    for name in "${only[@]}"; do
        found=""
        for p in "${programs[@]}"; do [[ "$(basename "$p")" == "$name" ]] && found="$p"; done
        if [[ -z "$found" ]]; then
            echo "bench.sh: no benchmark $name (there are: $(printf '%s ' "${programs[@]##*/}"))" >&2
            exit 2
        fi
        chosen+=("$found")
    done
    programs=("${chosen[@]}")
fi

load() { cut -d' ' -f1 /proc/loadavg; }
trim() {
    local s="$1"
    s="${s#"${s%%[![:space:]]*}"}"
    printf '%s' "${s%"${s##*[![:space:]]}"}"
}
logs="$build/bench-logs"
mkdir -p "$logs"
started="$(date '+%Y-%m-%d %H:%M %Z')"
loadBefore="$(load)"
# Rows of the table: bench, figure, value, goal, result, load at the bench's start.
rows=()
missed=0
for p in "${programs[@]}"; do
    name="$(basename "$p")"
    atStart="$(load)"
    echo "== $name (load average $atStart)" >&2
    status=0
    "$build/$p" >"$logs/$name.log" 2>&1 || status=$?
    goals=0
    benchMissed=0
    while IFS='|' read -r _ bench figure value goal result; do
        result="$(trim "$result")"
        [[ "$result" == met ]] || benchMissed=1
        rows+=("$(trim "$bench")|$(trim "$figure")|$(trim "$value")|$(trim "$goal")|$result|$atStart")
        goals=$((goals + 1))
        echo "   $(trim "$figure"): $(trim "$value") ($(trim "$goal")): $result" >&2
    done < <(grep -a '^goal | ' "$logs/$name.log" || true)
    # A benchmark that fails without saying which goal it missed is a miss too.
    if ((goals == 0)); then
        rows+=("$name|printed no goal line (exit status $status; see $logs/$name.log)|||missed|$atStart")
        benchMissed=1
    elif ((status != 0 && benchMissed == 0)); then
        rows+=("$name|exit status $status with every goal met (see $logs/$name.log)|||missed|$atStart")
        benchMissed=1
    fi
    ((benchMissed == 0)) || missed=1
done
loadAfter="$(load)"

# The table, aligned for the terminal.
{
    printf 'bench|figure|measured|goal|result|load\n'
    printf '%s\n' "${rows[@]}"
} | column -t -s '|' -o '  '
cores="$(nproc)"
echo "run of $started on $cores cores; load average $loadBefore before, $loadAfter after"
# The goals are set for a quiet machine; a run under load is said to be one.
if awk -v a="$loadBefore" -v b="$loadAfter" 'BEGIN { exit !(a > 1 || b > 1) }'; then
    echo "the load average was above 1: figures paced by sleeps and wake-ups stretch under load" \
        "(bench/README.md, \"The goals and the load\")"
fi

if $readme; then
    file=bench/README.md
    begin='<!-- bench.sh table: begin -->'
    end='<!-- bench.sh table: end -->'
    if ! grep -qF "$begin" "$file" || ! grep -qF "$end" "$file"; then
        echo "bench.sh: $file has no table marks ($begin ... $end)" >&2
        exit 1
    fi
    table="$(mktemp)"
    trap 'rm -f "$table"' EXIT
    {
        echo "$begin"
        echo "Written by \`scripts/bench.sh --readme\`: run of $started on $cores cores, load average"
        echo "$loadBefore before and $loadAfter after (the load column: at each benchmark's start)."
        echo
        echo '| bench | figure | measured | goal | result | load |'
        echo '|---|---|---|---|---|---|'
        for r in "${rows[@]}"; do echo "| ${r//|/ | } |"; done
        echo "$end"
    } >"$table"
    # Everything outside the marks stays as it is.
    awk -v begin="$begin" -v end="$end" -v table="$table" '
        $0 == begin { while ((getline line < table) > 0) print line; skip = 1; next }
        $0 == end { skip = 0; next }
        !skip { print }' "$file" >"$file.new"
    mv "$file.new" "$file"
    echo "bench.sh: table written into $file" >&2
fi
exit "$missed"
