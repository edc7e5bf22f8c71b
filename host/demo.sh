#!/usr/bin/env bash
# Quick start: builds the plug-in and serves it with demo accounts on 127.0.0.1 until Ctrl-C.
#
#   host/demo.sh                     (from the repository root, as root on a fresh Debian 12)
#   PORT=9090 host/demo.sh           another port (default 8080; 0 picks a free one)
#   BOT_PASSWORD=pw host/demo.sh     guard the demo with a node password (NODE_PASSWORD, the
#                                    older name, works too)
#   SERVER=nginx host/demo.sh        serve it with nginx or apache instead of lighttpd
#
# Installs what is missing (tools/install-deps.sh), builds the release preset, prepares fresh
# demo data in build/demo/data (reset times counted from now, selection back to the default),
# starts the web server through host/server.sh and stays in the foreground; Ctrl-C stops the
# server. The state folder build/demo/server keeps the logs for a look afterwards.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

export SERVER="${SERVER:-lighttpd}"
groups=(demo)
[[ "$SERVER" == lighttpd ]] || groups+=(servers)
tools/install-deps.sh "${groups[@]}"
cmake --preset release
# Only what the demo runs: the quick start need not wait for the test suites to compile.
cmake --build --preset release --target plugin_brelvane brelvane_standin

demo_root="$repo/build/demo"
export BUILD_DIR="$repo/build/release"
export SERVER_DIR="$demo_root/server"
export DEMO_DIR="$demo_root/data"
export SERVER_PORT="${PORT:-8080}"
export BOT_PASSWORD="${BOT_PASSWORD:-${NODE_PASSWORD:-}}"
unset NODE_PASSWORD

rm -rf "$DEMO_DIR"
host/make_demo.sh "$DEMO_DIR"
mkdir -p "$SERVER_DIR/www"
cat >"$SERVER_DIR/www/index.html" <<'EOF'
<!doctype html>
<meta charset="utf-8">
<title>plugin_brelvane demo</title>
<p><a href="/plugin_brelvane">Open the account quota dashboard</a></p>
EOF

sleeper=""
stop_server() {
    trap - EXIT INT TERM
    if [[ -n "$sleeper" ]]; then kill "$sleeper" 2>/dev/null || true; fi
    echo
    echo "Stopping the demo server."
    host/server.sh stop
}

port="$(host/server.sh start)"
trap stop_server EXIT
trap 'exit 0' INT TERM

# The password as a query value: every byte but the unreserved ones percent-encoded.
url_encode() {
    local LC_ALL=C text="$1" i c out=""
    for ((i = 0; i < ${#text}; i++)); do
        c="${text:i:1}"
        case "$c" in
            [A-Za-z0-9._~-]) out+="$c" ;;
            *) out+="$(printf '%%%02X' "'$c")" ;;
        esac
    done
    printf '%s' "$out"
}

address="http://127.0.0.1:$port"
page="$address/plugin_brelvane"
api="curl $address/plugin_brelvane?action=status"
if [[ -n "$BOT_PASSWORD" ]]; then
    page+="?pwd=$(url_encode "$BOT_PASSWORD")"
    api="curl -H $(printf '%q' "X-Bot-Password: $BOT_PASSWORD") '$address/plugin_brelvane?action=status'"
fi
cat <<EOF

The demo is running ($SERVER). Open:

    $page

Hub-mode address: $address/plugins?plugin=brelvane
JSON API:         $api
Logs:             $SERVER_DIR/logs
Press Ctrl-C to stop.
EOF

# Wait in the background so Ctrl-C reaches the trap at once.
while true; do
    sleep 3600 &
    sleeper=$!
    wait "$sleeper" || true
done
