#!/usr/bin/env bash
# A real Prometheus scrapes the plug-in behind lighttpd every second, with a node password as
# its Bearer credential and the stand-in tool answering from the demo data; its query API must
# then give the values the stand-in's answers hold. Everything listens on 127.0.0.1 only.
#
#   tests/monitoring/prometheus_test.sh BUILD_DIR
#
# Exits 77 (skipped) when lighttpd, curl or prometheus is missing, 1 when any check fails.
# The server and Prometheus always stop, and Prometheus's data folder goes with the rest.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export PATH="$PATH:/usr/sbin:/sbin"
for tool in lighttpd curl prometheus; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (tools/install-deps.sh monitoring)"
        exit 77
    fi
done
# How long Prometheus may take to start and to hold every series: bounded, never open-ended.
ready_wait_seconds=60

work="$(mktemp -d)"
export BUILD_DIR="$1" SERVER_DIR="$work/server" DEMO_DIR="$work/demo" SERVER_PORT=0
export BOT_PASSWORD='scrape "pass" word'
prometheus_pid=""
cleanup() {
    if [[ -n "$prometheus_pid" ]]; then
        kill "$prometheus_pid" 2>/dev/null || true
        for _ in $(seq 1 100); do kill -0 "$prometheus_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$prometheus_pid" 2>/dev/null || true
    fi
    "$repo/host/server.sh" stop || true
    rm -rf "$work"
}
trap cleanup EXIT

"$repo/host/make_demo.sh" "$DEMO_DIR"
# A scrape must finish within its one-second interval: the demo's slow answers come at once.
sed -i '/^sleep_ms/d' "$DEMO_DIR"/answers/*.behave
port="$("$repo/host/server.sh" start)"
prometheus_port="$("$repo/host/free_port.sh")"
mkdir -p "$work/prometheus"
cat >"$work/prometheus/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - $repo/host/prometheus/brelvane-rules.yml
scrape_configs:
  - job_name: brelvane
    metrics_path: /plugin_brelvane
    params:
      action: [metrics]
    authorization:
      type: Bearer
      credentials: 'scrape "pass" word'
    scrape_interval: 1s
    scrape_timeout: 1s
    static_configs:
      - targets: ['127.0.0.1:$port']
YAML
prometheus --config.file="$work/prometheus/prometheus.yml" \
    --storage.tsdb.path="$work/prometheus/data" \
    --web.listen-address="127.0.0.1:$prometheus_port" \
    >"$work/prometheus/log" 2>&1 </dev/null &
prometheus_pid=$!
api="http://127.0.0.1:$prometheus_port/api/v1"

# The value of a query that selects one series, or nothing.
value_of() {
    curl -s --max-time 5 -G "$api/query" --data-urlencode "query=$1" |
        sed -n 's/.*"value":\[[0-9.]*,"\([^"]*\)"\].*/\1/p'
}

# Waits until the last series asked for below is there.
deadline=$((SECONDS + ready_wait_seconds))
until [[ -n "$(value_of 'brelvane_best_account{pool="gemini"}')" ]]; do
    if ((SECONDS >= deadline)) || ! kill -0 "$prometheus_pid" 2>/dev/null; then
        echo "not ok - Prometheus holds no series after $ready_wait_seconds s"
        tail -20 "$work/prometheus/log"
        curl -s --max-time 5 "$api/targets" || true
        exit 1
    fi
    sleep 0.5
done

passed=0
failed=0
expect() {
    local name="$1" query="$2" want="$3" got
    got="$(value_of "$query")"
    if [[ "$got" == "$want" ]]; then
        passed=$((passed + 1)); echo "ok - $name"
    else
        failed=$((failed + 1)); echo "not ok - $name: $query gave '$got', not '$want'"
    fi
}

expect "the scrape succeeds" 'up{job="brelvane"}' 1
expect "the tool is present" 'brelvane_tool_present' 1
expect "five accounts" 'brelvane_accounts' 5
expect "the selected account" 'brelvane_account_selected{account="ops.main@example.com"}' 1
expect "a pool's remaining ratio" \
    'brelvane_pool_remaining_ratio{account="ops.main@example.com",pool="gemini"}' 0.82
expect "a model's remaining ratio" \
    'brelvane_model_remaining_ratio{account="ops.main@example.com",model="claude-opus-4-1"}' 0.38
expect "an exhausted pool" \
    'brelvane_pool_exhausted{account="night.shift@example.com",pool="claude"}' 1
expect "a pool with quota left" \
    'brelvane_pool_exhausted{account="night.shift@example.com",pool="gemini"}' 0
expect "a failed account" 'brelvane_quota_fetch_ok{account="backup.billing@example.com"}' 0
expect "its error" \
    'brelvane_quota_fetch_error_info{account="backup.billing@example.com",error="token expired"}' 1
expect "the best gemini account" \
    'count(brelvane_best_account{pool="gemini",account="intern.sandbox@example.com"})' 1
expect "a reset time still to come" \
    'count(brelvane_pool_reset_timestamp_seconds{account="ops.main@example.com",pool="gemini"} > time())' 1
rules="$(curl -s --max-time 5 "$api/rules")"
for alert in BrelvaneSelectedAccountPoolExhausted BrelvanePoolExhaustedOnEveryAccount \
    BrelvaneQuotaToolFailing BrelvaneQuotaToolMissing; do
    if [[ "$rules" == *"\"name\":\"$alert\""* ]]; then
        passed=$((passed + 1)); echo "ok - rule $alert is loaded"
    else
        failed=$((failed + 1)); echo "not ok - rule $alert is not loaded"
    fi
done

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
