#!/usr/bin/env bash
# Runs the dashboard's browser tests against the built executable behind lighttpd (host/server.sh).
#
#   tests/web/run.sh [BUILD_DIR]     (default: $BUILD_DIR, else <repo>/build-web)
#
# Needs Node 18 (Debian 12's own) or newer. Installs playwright-core from the lock file whenever
# node_modules does not match it; it drives Debian's /usr/bin/chromium and never downloads a
# browser. Test files run one after another (one Chromium at a time); node's test runner prints
# its summary at the end. Screenshots of the 64-account demo land in BUILD_DIR/web-artifacts.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ $# -ge 1 ]]; then export BUILD_DIR="$1"; fi
export BUILD_DIR="${BUILD_DIR:-$here/../../build-web}"
# The tests run from this folder: a build folder given relative to the caller's must not move.
BUILD_DIR="$(realpath -m "$BUILD_DIR")"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1

[[ -x /usr/bin/chromium ]] || { echo "run.sh: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
command -v node >/dev/null || { echo "run.sh: node is missing (apt-get install nodejs npm)" >&2; exit 1; }
# The pinned playwright-core is the newest release that still runs on Debian 12's Node 18.
node_major="$(node -p 'process.versions.node.split(".")[0]')"
if [[ "$node_major" -lt 18 ]]; then
    echo "run.sh: the browser tests need Node 18 or newer; this is $(node --version)" >&2
    exit 1
fi
cd "$here"
# A clone that ran the tests before keeps node_modules: reinstall when the lock file changed.
stamp=node_modules/.installed-lock.json
if ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
fi
exec node --test --test-concurrency=1 ./*.test.mjs
