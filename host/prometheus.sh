#!/usr/bin/env bash
# A Prometheus for the local demo: scrapes the running demo (host/demo.sh) through its metrics
# action, with the shipped alert rules, on 127.0.0.1 until Ctrl-C.
#
#   host/prometheus.sh                  (while host/demo.sh runs in another terminal)
#   PROMETHEUS_PORT=9191 host/prometheus.sh   another port (default 9090; 0 picks a free one)
#   BOT_PASSWORD=pw host/prometheus.sh  the demo's node password, when it has one; sent as the
#                                       Bearer credential
#
# Installs Prometheus when it is missing (tools/install-deps.sh monitoring). Its configuration
# and data live in build/demo/prometheus, made anew each time; the page it prints shows the
# series (Graph) and the alerts (Alerts).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
state="$repo/build/demo/server"
[[ -s "$state/port" ]] && [[ -s "$state/server.pid" ]] && kill -0 "$(cat "$state/server.pid")" 2>/dev/null ||
    { echo "prometheus.sh: the demo is not running; start host/demo.sh first" >&2; exit 1; }
demo_port="$(cat "$state/port")"
tools/install-deps.sh monitoring

port="${PROMETHEUS_PORT:-9090}"
[[ "$port" != 0 ]] || port="$(host/free_port.sh)"
home="$repo/build/demo/prometheus"
rm -rf "$home"
mkdir -p "$home"
password="${BOT_PASSWORD:-${NODE_PASSWORD:-}}"
# The demo's slowest canned answer takes 1.5 s: a scrape every 15 s with 10 s to answer.
{
    printf 'global:\n  scrape_interval: 15s\n  evaluation_interval: 15s\n'
    printf 'rule_files:\n  - %s/host/prometheus/brelvane-rules.yml\n' "$repo"
    printf 'scrape_configs:\n  - job_name: brelvane\n'
    printf '    metrics_path: /plugin_brelvane\n    params:\n      action: [metrics]\n'
    printf '    scrape_timeout: 10s\n'
    if [[ -n "$password" ]]; then
        # A YAML single-quoted text: a quote inside is written twice.
        printf "    authorization:\n      type: Bearer\n      credentials: '%s'\n" \
            "${password//\'/\'\'}"
    fi
    printf "    static_configs:\n      - targets: ['127.0.0.1:%s']\n" "$demo_port"
} >"$home/prometheus.yml"

cat <<INFO

Prometheus scrapes the demo at http://127.0.0.1:$demo_port/plugin_brelvane?action=metrics
every 15 s. Open:

    http://127.0.0.1:$port/graph?g0.expr=brelvane_pool_remaining_ratio
    http://127.0.0.1:$port/alerts

Press Ctrl-C to stop.
INFO
exec prometheus --config.file="$home/prometheus.yml" --storage.tsdb.path="$home/data" \
    --web.listen-address="127.0.0.1:$port" --log.level=warn
