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
# One target per fuzz/fuzz_*.cpp, every one run: a target that was not built
# or that ends badly fails the run rather than passing unseen.
count=0
for src in fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    exe="$build/bin/$name"
    [ -x "$exe" ] || { echo "fuzz: $name was not built" >&2; exit 1; }
    corpus="fuzz/corpus/${name#fuzz_}"
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "== $name: $runs inputs"
    rc=0
    "$exe" -runs="$runs" "${limit[@]}" -artifact_prefix=fuzz/findings/"$name"- -print_final_stats=1 \
        -max_len=4096 "$work" >"$work.log" 2>&1 || rc=$?
    grep -E "^(#[0-9]+ *DONE|stat::number_of_executed_units|.*ERROR|.*Test unit written)" "$work.log" || true
    if [ "$rc" -ne 0 ]; then
        tail -20 "$work.log" >&2
        echo "$name: ended with status $rc" >&2
    fi
    rm -rf "$work" "$work.log"
    if ls fuzz/findings/"$name"-* >/dev/null 2>&1; then
        echo "$name: finding written to fuzz/findings/" >&2
        exit 1
    fi
    [ "$rc" -eq 0 ] || exit 1
    count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "fuzz: no fuzz targets found" >&2; exit 1; }
echo "fuzz: $count targets, no findings"
