#!/usr/bin/env bash
# Redraws docs/architecture.png, the picture in docs/architecture.md, from
# CMake's own view of the targets: our libraries and programs and which links
# which, boxed by the room that builds them. Tests, benchmarks, fuzz targets
# and everything outside the project (Qt, GoogleTest, system libraries) are
# left out. Run it after a change to what links what, and commit the picture.
# docs/threads.dot (the threads and who owns what) is drawn beside it.
#   scripts/architecture-graph.sh [OUTPUT.png|OUTPUT.svg]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/architecture.png}"

scripts/install-deps.sh
if ! command -v dot >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends graphviz >/dev/null
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# CMake reads these from the build folder: no external libraries, one file.
cat >"$scratch/CMakeGraphVizOptions.cmake" <<'EOF'
set(GRAPHVIZ_GRAPH_NAME "vorn")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_CUSTOM_TARGETS FALSE)
EOF
cmake -S . -B "$scratch" -G Ninja -DVORN_GUI=ON -DVORN_TESTS=OFF -DVORN_BENCH=OFF -DVORN_FUZZ=OFF \
    --graphviz="$scratch/targets.dot" >/dev/null

# CMake writes one node a line ("nodeN" [ label = "NAME", shape = ... ];) and
# one edge a line; its legend is dropped and each node is boxed by its room,
# which is the folder CMake names in the target's build tree.
room_of() {
    local t="$1" dir
    dir="$(find "$scratch" -type d -name "$t.dir" -path '*/CMakeFiles/*' | head -1)"
    dir="${dir#"$scratch"/}"
    echo "${dir%/CMakeFiles/*}"
}
{
    echo 'digraph "vorn" {'
    echo '  rankdir = LR; node [ fontname = "Liberation Sans", fontsize = 11 ]; edge [ color = "#555555" ];'
    echo '  graph [ fontname = "Liberation Sans", fontsize = 12, labeljust = l ];'
    declare -A members room
    while IFS= read -r line; do
        node="$(sed -n 's/^ *"\(node[0-9]*\)" \[ label = "\([^"]*\)", shape = \([a-z]*\) \];$/\1 \2 \3/p' <<<"$line")"
        [ -n "$node" ] || continue
        read -r id name shape <<<"$node"
        case "$shape" in
            egg) style='shape = box, style = "rounded,filled", fillcolor = "#dbe9f6"' ;;  # program
            doubleoctagon) style='shape = box, style = "dashed,filled", fillcolor = "#f6ecd6"' ;;  # shared library
            *) style='shape = box, style = filled, fillcolor = "#eeeeee"' ;;  # static library
        esac
        room[$id]="$(room_of "$name")"
        members["${room[$id]}"]+="    \"$id\" [ label = \"$name\", $style ];"$'\n'
    done <"$scratch/targets.dot"
    i=0
    for r in $(printf '%s\n' "${!members[@]}" | sort); do
        echo "  subgraph cluster_$i { label = \"$r/\"; color = \"#999999\";"
        printf '%s' "${members[$r]}"
        echo '  }'
        i=$((i + 1))
    done
    # Public links solid, private ones dotted, as CMake draws them; a link
    # from the link library into the simulator would run against the rooms'
    # direction and is drawn red (there is none; a test keeps it so).
    while IFS= read -r line; do
        read -r from to style <<<"$(sed -n 's/^ *"\(node[0-9]*\)" -> "\(node[0-9]*\)" *\(\[ style = \([a-z]*\) *\]\)\{0,1\}.*/\1 \2 \4/p' <<<"$line")"
        [ -n "${to:-}" ] && [ -n "${room[$from]:-}" ] && [ -n "${room[$to]:-}" ] || continue
        attrs="style = ${style:-solid}"
        [[ "${room[$from]}" == link* && "${room[$to]}" == sim* ]] && attrs+=', color = red, penwidth = 2'
        echo "  \"$from\" -> \"$to\" [ $attrs ];"
    done <"$scratch/targets.dot"
    echo '  label = "Our targets and what each links. Programs blue, static libraries grey, shared library dashed; dotted: private link; red: link into the simulator (none)";'
    echo '  labelloc = b;'
    echo '}'
} >"$scratch/rooms.dot"

dpi=(); [ "${out##*.}" = png ] && dpi=(-Gdpi=110)
dot -T"${out##*.}" "${dpi[@]}" -o "$out" "$scratch/rooms.dot"
echo "$out"

# The threads drawing is written by hand (who owns what does not show in the
# build); it is redrawn beside the rooms' picture.
threads="$(dirname "$out")/threads.${out##*.}"
dot -T"${out##*.}" -Gdpi=90 -o "$threads" docs/threads.dot
echo "$threads"
