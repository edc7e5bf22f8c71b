#!/usr/bin/env bash
# Checks the C++ sources against the project's habits: clang-format's layout (.clang-format) and
# clang-tidy's checks (.clang-tidy), every finding an error. Exits 1 when anything is found.
#
#   tools/lint.sh [format|tidy]      (default: both)
#
# The tidy step reads the compile commands of a build folder of its own (LINT_BUILD_DIR, default
# <repo>/build/lint) and covers what that build compiles: the plug-in, its tests and the stand-in
# tool (the Windows files and the fuzz targets need other compilers). It takes a few minutes on
# two cores. tools/install-deps.sh installs both tools.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
what="${1:-all}"
build="${LINT_BUILD_DIR:-$repo/build/lint}"

find_tool() {
    command -v "$1-14" || command -v "$1" ||
        { echo "lint.sh: $1 is not installed (tools/install-deps.sh)" >&2; exit 2; }
}

if [[ "$what" == all || "$what" == format ]]; then
    format="$(find_tool clang-format)"
    echo "lint.sh: clang-format"
    git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 "$format" --dry-run -Werror
fi

if [[ "$what" == all || "$what" == tidy ]]; then
    tidy="$(find_tool clang-tidy)"
    echo "lint.sh: clang-tidy (compile commands in $build)"
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBRELVANE_BENCH=OFF >/dev/null
    git ls-files '*.cpp' | grep -v -e 'win32' -e '^fuzz/' -e '^bench/' |
        xargs -P2 -n4 "$tidy" -p "$build" --quiet
fi
echo "lint.sh: clean"
