#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a fixed number of inputs.
#   scripts/fuzz.sh            100000 inputs each
#   RUNS=20000 scripts/fuzz.sh    a brief run (what CI runs)
#   RUNS=1000000 scripts/fuzz.sh
#   SECONDS_EACH=600 scripts/fuzz.sh      ten minutes each instead of a count
# Findings are written to fuzz/findings/ (ignored by git).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${FUZZ_BUILD:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORN_FUZZ=ON -DVORN_GUI=OFF -DVORN_TESTS=OFF -DVORN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all
mkdir -p fuzz/findings
runs="${RUNS:-100000}"
limit=()
[ -n "${SECONDS_EACH:-}" ] && { runs=-1; limit=(-max_total_time="$SECONDS_EACH"); }
for exe in "$build"/bin/fuzz_*; do
    name=$(basename "$exe")
    corpus="fuzz/corpus/${name#fuzz_}"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "== $name: $runs inputs"
    "$exe" -runs="$runs" "${limit[@]}" -artifact_prefix=fuzz/findings/"$name"- -print_final_stats=1 \
        -max_len=4096 "$work" 2>&1 | grep -E "^(#[0-9]+ *DONE|stat::number_of_executed_units|.*ERROR|.*Test unit written)" || true
    rm -rf "$work"
    if ls fuzz/findings/"$name"-* >/dev/null 2>&1; then
        echo "$name: finding written to fuzz/findings/" >&2
        exit 1
    fi
done
echo "fuzz: no findings"
