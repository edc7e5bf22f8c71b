#!/usr/bin/env bash
# The Debian package, as an operator meets it: builds it from the build tree with CPack, checks
# it with lintian and its metadata, installs it with dpkg, runs the installed program
# (--version and a status request), removes and purges it, and checks that nothing it
# installed is left.
#
#   tests/package/deb_test.sh BUILD_DIR
#
# Installs into this machine, so it needs root: as another user it exits 77 (skipped) and says
# so. Refuses to run where plugin-brelvane is already installed, rather than replace it.
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build_dir="$(cd "$1" && pwd)"
package=plugin-brelvane
installed=/usr/lib/cgi-bin/plugin_brelvane
docs=/usr/share/doc/$package

if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: installing a Debian package needs root; run this test as root"
    exit 77
fi
for tool in dpkg dpkg-deb cpack lintian; do
    command -v "$tool" >/dev/null ||
        { echo "$tool is not installed (tools/install-deps.sh package)" >&2; exit 1; }
done
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
    echo "$package is installed on this machine; remove it (dpkg -P $package) to run this test" >&2
    exit 1
fi

work="$(mktemp -d)"
cleanup() {
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
        dpkg -P "$package" >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok - $1"; }
fail() { failed=$((failed + 1)); echo "not ok - $1: $2"; }
expect_equal() {
    if [[ "$2" == "$3" ]]; then pass "$1"; else fail "$1" "got '$2', want '$3'"; fi
}

# The package as the release preset makes it, written into the temporary folder.
cpack --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "cpack failed" >&2; exit 1; }
version="$("$build_dir/plugin_brelvane" --version)"
version="${version#plugin_brelvane }"
arch="$(dpkg --print-architecture)"
deb="$work/out/${package}_${version}_$arch.deb"
[[ -f "$deb" ]] || { ls -l "$work/out"; echo "no $deb" >&2; exit 1; }

if lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1; then
    pass "lintian: no error, no warning"
else
    fail "lintian" "$(cat "$work/lintian.log")"
fi
cat "$work/lintian.log"

expect_equal "package name" "$(dpkg-deb -f "$deb" Package)" "$package"
expect_equal "version from the build" "$(dpkg-deb -f "$deb" Version)" "$version"
expect_equal "architecture from dpkg" "$(dpkg-deb -f "$deb" Architecture)" "$arch"
expect_equal "section" "$(dpkg-deb -f "$deb" Section)" web
description="$(dpkg-deb -f "$deb" Description)"
if [[ "$description" == *$'\n'*"/usr/lib/cgi-bin/plugin_brelvane"* ]]; then
    pass "description with a long text"
else
    fail "description" "$description"
fi
if [[ -n "$(dpkg-deb -f "$deb" Maintainer)" ]]; then pass "maintainer"; else fail "maintainer" "empty"; fi

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i" "failed"; }
expect_equal "installed" "$(dpkg-query -W -f='${Status}' "$package")" "install ok installed"
for file in "$installed" "$docs/README" "$docs/copyright" "$docs/changelog.gz" \
    "$docs/examples/apache/plugin_brelvane.conf" "$docs/examples/nginx/plugin_brelvane.conf" \
    "$docs/examples/lighttpd/plugin_brelvane.conf"; do
    if [[ -f "$file" ]]; then pass "installs $file"; else fail "installs $file" "missing"; fi
done
expect_equal "the guide names the version" "$(head -1 "$docs/README")" "plugin_brelvane $version"
expect_equal "changelog version" "$(zcat "$docs/changelog.gz" | head -1)" \
    "$package ($version) unstable; urgency=medium"

# The installed program, in a controlled environment pointing at temporary files.
expect_equal "--version" "$("$installed" --version)" "plugin_brelvane $version"
printf '[{"email":"ops@example.com","refresh_token":"r"},{"email":"lab@example.com"}]' \
    >"$work/accounts.json"
printf 'lab@example.com\n' >"$work/selected.txt"
env -i PATH=/usr/bin:/bin QUERY_STRING=action=status \
    GOOGLE_ACCOUNTS_FILE="$work/accounts.json" GOOGLE_SELECTED_FILE="$work/selected.txt" \
    BRELVANE_BIN="$work/no-such-tool" "$installed" >"$work/status" || true
{
    printf '%s\r\n' "Content-Type: application/json; charset=utf-8" "Cache-Control: no-store" \
        "X-Content-Type-Options: nosniff" ""
    printf '{"ok":true,"plugin":"plugin_brelvane","version":"%s","selected":"lab@example.com",' \
        "$version"
    printf '"accounts_path":"%s","selected_path":"%s","cli_present":false,"count":2,' \
        "$work/accounts.json" "$work/selected.txt"
    printf '"accounts":[{"email":"ops@example.com","has_refresh":true,"selected":false},'
    printf '{"email":"lab@example.com","has_refresh":false,"selected":true}]}\n'
} >"$work/status.want"
if cmp -s "$work/status" "$work/status.want"; then
    pass "status request"
else
    fail "status request" "$(diff <(od -c "$work/status") <(od -c "$work/status.want") | head -8)"
fi

# Removal leaves none of the package's files; purging forgets the package.
dpkg-query -L "$package" >"$work/files"
dpkg -r "$package" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r" "failed"; }
left=()
while IFS= read -r path; do
    [[ "$path" == /. ]] && continue
    if [[ -f "$path" || -L "$path" ]]; then
        left+=("$path")
    elif [[ -d "$path" ]] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
        left+=("$path/")  # a folder that no other package owns
    fi
done <"$work/files"
if [[ ${#left[@]} -eq 0 ]]; then pass "dpkg -r leaves nothing behind"; else fail "dpkg -r" "left ${left[*]}"; fi
dpkg -P "$package" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P" "failed"; }
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q installed; then
    fail "dpkg -P" "$package is still known: $(dpkg-query -W -f='${Status}' "$package")"
else
    pass "dpkg -P forgets the package"
fi

echo "package: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
