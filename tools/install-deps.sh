#!/usr/bin/env bash
# Installs the Debian packages the project needs; safe to repeat.
#
#   tools/install-deps.sh [GROUP...]
#
# Groups (default: all of them, which is what tools/test-all.sh runs):
#   demo      build the release preset and serve it with lighttpd (host/demo.sh)
#   servers   lighttpd, Apache and nginx with fcgiwrap, for the host tests
#   hostile   clang with libFuzzer, valgrind, unshare (tools/test-hostile.sh)
#   browser   Chromium, and Node with npm when no node is installed (tests/web)
#   windows   mingw-w64, wine and GoogleTest's sources (tools/test-windows.sh)
#   package   mingw-w64, zip and lintian (tools/package.sh and the Debian package test)
#   lint      clang-format and clang-tidy (the format check in tools/test-all.sh, tools/lint.sh)
#   monitoring  Prometheus and promtool: the alert rules' tests, the scrape test, the demo's
#             Prometheus (host/prometheus.sh)
#
# Packages already installed are left alone, and when all are there nothing is fetched at all.
# Needs root (or sudo) only when something is missing. When another package manager holds the
# lock (a fresh machine often updates itself at first boot), it waits up to ten minutes.
# Web servers it installs are not started, and on a machine run by systemd their services are
# switched off: the tests start their own on 127.0.0.1.
set -euo pipefail

lock_wait_seconds=600

declare -A group=(
    [demo]="cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev lighttpd curl"
    [servers]="lighttpd apache2 nginx fcgiwrap curl"
    [hostile]="clang-14 libclang-rt-14-dev valgrind util-linux"
    [browser]="chromium"
    [windows]="mingw-w64 wine wine64 googletest zip"
    [package]="mingw-w64 zip lintian"
    [lint]="clang-format clang-tidy"
    [monitoring]="prometheus"
)
# Debian 12's own Node (18) runs the browser tests; a newer one already there is kept.
command -v node >/dev/null && command -v npm >/dev/null || group[browser]+=" nodejs npm"
# The system services these packages bring would listen on port 80 (Prometheus: 9090) of
# every address.
server_services=(lighttpd apache2 nginx prometheus)

chosen=("$@")
[[ ${#chosen[@]} -gt 0 ]] || chosen=(demo servers hostile browser windows package lint monitoring)
wanted=()
for name in "${chosen[@]}"; do
    [[ -n "${group[$name]:-}" ]] || {
        echo "install-deps.sh: unknown group '$name' (groups: ${!group[*]})" >&2
        exit 2
    }
    # The build is needed by every group.
    read -r -a packages <<<"${group[demo]} ${group[$name]}"
    wanted+=("${packages[@]}")
done

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
    is_installed "$package" || missing+=("$package")
done
if [[ ${#missing[@]} -eq 0 ]]; then
    echo "install-deps.sh: all packages present"
    exit 0
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || {
        echo "install-deps.sh: missing ${missing[*]}; run as root" >&2
        exit 1
    }
    as_root=(sudo)
fi

# Runs an apt-get command; while another package manager holds a lock, tries again every ten
# seconds, for at most lock_wait_seconds in all. apt-get waits for dpkg's lock by itself
# (DPkg::Lock::Timeout); the package lists' lock of "apt-get update" needs the loop.
apt_get() {
    local waited=0 log status
    log="$(mktemp)"
    while true; do
        status=0
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
            apt-get -o DPkg::Lock::Timeout="$lock_wait_seconds" "$@" 2>"$log" || status=$?
        cat "$log" >&2
        if [[ $status -eq 0 ]] || ! grep -qE 'Could not get lock|Unable to lock' "$log" ||
            ((waited >= lock_wait_seconds)); then
            rm -f "$log"
            return "$status"
        fi
        echo "install-deps.sh: another package manager is at work; waiting ($waited s of" \
            "at most $lock_wait_seconds s)" >&2
        sleep 10
        waited=$((waited + 10))
    done
}

# Keeps the system services of the web servers from starting while they are installed, unless
# the machine already has its own policy.
policy=/usr/sbin/policy-rc.d
if [[ ! -e "$policy" ]]; then
    "${as_root[@]}" sh -c "printf '#!/bin/sh\nexit 101\n' >$policy && chmod 755 $policy"
    trap '"${as_root[@]}" rm -f "$policy"' EXIT
fi

echo "install-deps.sh: installing ${missing[*]}"
apt_get update
apt_get install -y --no-install-recommends "${missing[@]}"

if [[ -d /run/systemd/system ]]; then
    for service in "${server_services[@]}"; do
        if [[ " ${missing[*]} " == *" $service "* ]]; then
            "${as_root[@]}" systemctl disable --now "$service" >/dev/null 2>&1 || true
            echo "install-deps.sh: $service installed with its system service off"
        fi
    done
fi
