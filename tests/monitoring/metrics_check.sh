#!/usr/bin/env bash
# The metrics text of nodes large and small checked by promtool: no account, one, 64 accounts
# with 128 models each (failed runs, windows, model names that need escaping, unusual
# addresses) and a node without its tool. promtool must find nothing at all.
#
#   tests/monitoring/metrics_check.sh BUILD_DIR
#
# Exits 77 (skipped) when promtool is missing, 1 when any check fails.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
if ! command -v promtool >/dev/null; then
    echo "skipped: promtool is not installed (tools/install-deps.sh monitoring)"
    exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

passed=0
failed=0

# The metrics text for the node in folder $1 (accounts.json, selected.txt, answers/), tool $2.
metrics_of() {
    env -i PATH=/usr/bin:/bin QUERY_STRING=action=metrics BRELVANE_JOBS=16 \
        GOOGLE_ACCOUNTS_FILE="$1/accounts.json" GOOGLE_SELECTED_FILE="$1/selected.txt" \
        BRELVANE_BIN="$2" BRELVANE_STANDIN_DIR="$1/answers" "$build/plugin_brelvane" \
        2>/dev/null | sed '1,/^\r$/d'
}

check() {
    local name="$1" node="$2" tool="${3:-$build/brelvane-standin}" text findings
    text="$(metrics_of "$node" "$tool")"
    if ! grep -q '^brelvane_build_info{' <<<"$text"; then
        failed=$((failed + 1)); echo "not ok - $name: no metrics text"; return
    fi
    if findings="$(promtool check metrics <<<"$text" 2>&1)" && [[ -z "$findings" ]]; then
        passed=$((passed + 1)); echo "ok - $name ($(wc -l <<<"$text") lines)"
    else
        failed=$((failed + 1)); echo "not ok - $name: $findings"
    fi
}

new_node() {
    mkdir -p "$work/$1/answers"
    printf '%s\n' "$2" >"$work/$1/accounts.json"
    printf '%s\n' "${3:-}" >"$work/$1/selected.txt"
    echo "$work/$1"
}

# Every model of one pool prefix, with reset times, some used up; a few names that need
# escaping in a label.
answer_with_models() {
    local i prefix buckets=""
    for ((i = 0; i < 128; i++)); do
        case $((i % 4)) in 0) prefix=gemini-2.5-m ;; 1) prefix=gemini-4-argon-m ;;
            2) prefix=claude-m ;; *) prefix=other-m ;; esac
        buckets+="{\"modelId\":\"$prefix$i\",\"remainingFraction\":0.$((i % 10))$((i % 7)),"
        buckets+="\"resetTime\":\"2031-0$((i % 9 + 1))-1${i:0:1}T0$((i % 10)):30:00Z\"},"
    done
    buckets+='{"modelId":"gemini-odd \\\\ \" \n name","remainingFraction":0.5},'
    buckets+=$'{"modelId":"gemini-bytes-\xff\xfe","remainingFraction":0.5},'
    buckets+='{"modelId":"gemini-2.5-m0","remainingFraction":0.1}'
    printf '{"ok":true,"project":"p","buckets":[%s],"summary":{"groups":[' "$buckets"
    printf '{"displayName":"Gemini","buckets":[{"bucketId":"gemini-5h","window":"5h","resetTime":"2031-01-01T00:00:00Z","remainingFraction":0.25},'
    printf '{"bucketId":"gemini-weekly","window":"weekly","remainingFraction":0}]},'
    printf '{"displayName":"Claude","buckets":[{"bucketId":"3p-5h","window":"5h","resetTime":"bad","remainingFraction":1}]}]}}\n'
}

empty="$(new_node empty '[]')"
check "no account" "$empty"

one="$(new_node one '[{"email":"ops.main@example.com","refresh_token":"t"}]' ops.main@example.com)"
answer_with_models >"$one/answers/ops.main@example.com.json"
check "one account" "$one"

list=""
for ((i = 0; i < 64; i++)); do
    case $((i % 4)) in 0) email="a.b+c_$i@x.example" ;; 1) email="--json$i@x" ;;
        2) email="user-$i@sub.domain.example.org" ;; *) email="$i@$i" ;; esac
    list+="${list:+,}{\"email\":\"$email\",\"refresh_token\":\"r$i\"}"
    emails[i]="$email"
done
big="$(new_node big "[$list]" "${emails[5]}")"
answer_with_models >"$work/answer.json"
for ((i = 0; i < 64; i++)); do
    if ((i % 5 == 3)); then
        printf '{"ok":false,"error":"quota \\"denied\\"\\nfor %s"}\n' "$i" >"$big/answers/${emails[i]}.json"
        echo "exit 1" >"$big/answers/${emails[i]}.behave"
    elif ((i % 5 == 4)); then
        echo "no answer at all" >"$big/answers/${emails[i]}.json"
    else
        cp "$work/answer.json" "$big/answers/${emails[i]}.json"
    fi
done
check "64 accounts of 128 models, some failed" "$big"
check "no tool" "$big" "$work/no-such-tool"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
