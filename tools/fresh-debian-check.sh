#!/usr/bin/env bash
# A maintainer's check, not part of the test command: runs the README's two commands as a new
# user would, in a minimal Debian 12 made afresh with debootstrap (plus git and ca-certificates
# only), from a clone of this repository in /root/plugin_brelvane.
#
#   tools/fresh-debian-check.sh [ROOT]      (as root; ROOT default /var/tmp/brelvane-fresh-debian)
#
# Steps: debootstrap --variant=minbase bookworm into ROOT (a ROOT left by an earlier run is
# removed first), git and ca-certificates, the current branch cloned from this checkout, then
# in the chroot `bash host/demo.sh` (on a free port; the page and a status request are
# fetched, then it is stopped) and `bash tools/test-all.sh`. Everything is logged to
# ROOT.log beside ROOT, with each step's time and the size of the packages it downloaded;
# the last lines sum it up. Exits 0 when both commands worked.
#
# The chroot shares this machine's network: its servers bind free ports on 127.0.0.1 like the
# tests here. It also gets the local certificate authorities of this machine
# (/usr/local/share/ca-certificates), so that npm's HTTPS works behind a TLS-inspecting proxy. /proc, /sys, /dev, /dev/pts and /dev/shm are mounted into it and unmounted on
# exit, whatever happens; processes still running in it then are ended.
# Takes about half an hour on two cores, most of it in tools/test-all.sh. Inside a chroot the
# kernel refuses a private mount namespace: the full-disk fault test skips there, saying so.
# The steps run through step(), which shellcheck cannot follow.
# shellcheck disable=SC2317
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="${1:-/var/tmp/brelvane-fresh-debian}"
log="$root.log"
mirror=http://deb.debian.org/debian
clone=/root/plugin_brelvane
demo_wait_seconds=1800
mounts=(proc sys dev dev/pts dev/shm)

[[ $(id -u) -eq 0 ]] || { echo "fresh-debian-check.sh: run as root" >&2; exit 1; }
branch="$(git -C "$repo" rev-parse --abbrev-ref HEAD)"
commit="$(git -C "$repo" rev-parse --short HEAD)"
if [[ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]]; then
    echo "fresh-debian-check.sh: uncommitted changes are not in the clone; testing $commit" >&2
fi

exec > >(tee "$log") 2>&1

say() { printf '[%s] %s\n' "$(date -u +%H:%M:%S)" "$*"; }

is_mounted_below() {
    awk -v root="$root" '$2 == root || index($2, root "/") == 1 { found = 1 } END { exit !found }' \
        /proc/mounts
}

# Ends what still runs inside the chroot (a process whose root is it), by pid.
end_chroot_processes() {
    local link pid signal
    for signal in TERM KILL; do
        for link in /proc/[0-9]*/root; do
            pid="${link#/proc/}"
            pid="${pid%/root}"
            [[ "$(readlink "$link" 2>/dev/null)" == "$root" ]] && kill "-$signal" "$pid" 2>/dev/null
        done
        sleep 2
    done
}

unmount_all() {
    local i
    end_chroot_processes || true
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        if mountpoint -q "$root/${mounts[i]}"; then
            umount "$root/${mounts[i]}" 2>/dev/null || umount -l "$root/${mounts[i]}"
        fi
    done
}
trap unmount_all EXIT

# Archives apt downloaded into the chroot so far, in MB.
downloaded_mb() {
    du -sm --apparent-size "$root/var/cache/apt/archives" 2>/dev/null | cut -f1
}

# step NAME COMMAND...: runs a command, reports its time and download size.
results=()
step() {
    local name="$1" start=$SECONDS before after status=0
    shift
    before="$(downloaded_mb || echo 0)"
    say "=== $name"
    "$@" || status=$?
    after="$(downloaded_mb || echo 0)"
    results+=("$(printf '%-24s %s  %5d s  %5d MB downloaded' "$name" \
        "$([[ $status -eq 0 ]] && echo passed || echo "FAILED ($status)")" \
        $((SECONDS - start)) $((${after:-0} - ${before:-0})))")
    say "$name: exit $status after $((SECONDS - start)) s"
    return "$status"
}

in_chroot() {
    chroot "$root" env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

remove_old_root() {
    [[ -e "$root" ]] || return 0
    if is_mounted_below; then
        echo "fresh-debian-check.sh: something is still mounted below $root" >&2
        exit 1
    fi
    rm -rf --one-file-system "$root"
}

make_chroot() {
    command -v debootstrap >/dev/null ||
        apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends debootstrap
    debootstrap --variant=minbase bookworm "$root" "$mirror"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # The chroot reaches the network as this machine does: where that network inspects TLS,
    # it needs the certificates this machine trusts beyond Debian's (ca-certificates takes
    # them in when it is installed below).
    cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
    local target
    for target in "${mounts[@]}"; do
        case "$target" in
            proc) mount -t proc proc "$root/proc" ;;
            sys) mount -t sysfs sysfs "$root/sys" ;;
            dev) mount --bind /dev "$root/dev" ;;
            dev/pts) mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts" ;;
            dev/shm) mount -t tmpfs -o mode=1777 shm "$root/dev/shm" ;;
        esac
    done
    in_chroot apt-get update
    in_chroot env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        git ca-certificates
}

clone_repo() {
    git clone --branch "$branch" "$repo" "$root$clone"
    git -C "$root$clone" log -1 --oneline
}

# The quick start: serve the demo, fetch the page and a status through it, stop it.
run_demo() {
    local demo_log="$root/root/demo.log" port="" pid i status=0
    # exec all the way down, so that the pid is the demo's own shell, which stops on SIGTERM.
    (exec chroot "$root" env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "cd $clone && PORT=0 exec bash host/demo.sh") </dev/null >"$demo_log" 2>&1 &
    pid=$!
    for ((i = 0; i < demo_wait_seconds; i++)); do
        port="$(sed -n 's|^ *http://127.0.0.1:\([0-9]*\)/plugin_brelvane$|\1|p' "$demo_log")"
        if [[ -n "$port" ]] || ! kill -0 "$pid" 2>/dev/null; then break; fi
        sleep 1
    done
    say "demo: serving on port ${port:-none} after $i s"
    if [[ -n "$port" ]]; then
        curl --noproxy '*' -sS -o /dev/null -w 'page: %{http_code} %{content_type}\n' \
            "http://127.0.0.1:$port/plugin_brelvane" || status=1
        curl --noproxy '*' -sS "http://127.0.0.1:$port/plugin_brelvane?action=status" |
            tee "$root/root/demo-status.json" || status=1
        echo
        grep -q '"ok":true' "$root/root/demo-status.json" || status=1
    else
        status=1
    fi
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || true
    tail -n 20 "$demo_log"
    return "$status"
}

say "fresh Debian 12 check of $branch at $commit in $root"
remove_old_root
overall=0
step "debootstrap + git" make_chroot || exit 1
step "clone" clone_repo || exit 1
step "bash host/demo.sh" run_demo || overall=1
step "bash tools/test-all.sh" in_chroot bash -c "cd $clone && bash tools/test-all.sh" || overall=1

say "=== summary ($branch at $commit)"
printf '%s\n' "${results[@]}"
say "node in the chroot: $(in_chroot node --version 2>/dev/null || echo none)," \
    "packages downloaded in all: $(downloaded_mb) MB"
exit "$overall"
