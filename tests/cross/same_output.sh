#!/usr/bin/env bash
# Runs the Linux and the Windows executables on the same requests and files and requires their
# standard output to be identical, byte for byte.
#
#   tests/cross/same_output.sh <linux-build-dir> <windows-build-dir>
#
# Each build directory holds plugin_brelvane and brelvane-standin (with ".exe" for Windows).
# The Windows program runs under wine; start a persistent wine server first to save seconds.
# Both programs run in their own copy of one folder and name every file by a relative path,
# so paths print the same on both systems; only the tool path differs, and it is not printed.
# A variable may be given to one side only, as linux:NAME=value or windows:NAME=value, where
# the two systems name the same thing differently (the null device, the tool's file).
set -euo pipefail

if [[ $# -ne 2 ]]; then
    echo "usage: $0 <linux-build-dir> <windows-build-dir>" >&2
    exit 2
fi
linux_dir=$(cd "$1" && pwd)
windows_dir=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=$source_dir/tests/quota/fixtures
for needed in "$linux_dir/plugin_brelvane" "$linux_dir/brelvane-standin" \
              "$windows_dir/plugin_brelvane.exe" "$windows_dir/brelvane-standin.exe"; do
    [[ -f $needed ]] || { echo "same_output.sh: missing $needed" >&2; exit 2; }
done
export WINEDEBUG=-all

work=$(mktemp -d "${TMPDIR:-/tmp}/brelvane-same-output.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The node folder both programs start from.
node=$work/node
mkdir -p "$node/answers" "$node/bin" "$node/sub"
cat > "$node/antigravity_accounts.json" <<'JSON'
[{"email":"full@x","refresh_token":"t"},{"email":"argon@x"},{"email":"spent@x"},
 {"email":"fails@x","refresh_token":""},{"email":"edges@x"},{"email":"logs@x"},
 {"email":"bad address"},{"email":"full@x"}]
JSON
printf 'argon@x\r\n' > "$node/selected_account.txt"
cp "$node/antigravity_accounts.json" "$node/sub/antigravity_accounts.json"
cp "$fixtures/full_answer.json" "$node/answers/full@x.json"
cp "$fixtures/argon_model.json" "$node/answers/argon@x.json"
cp "$fixtures/exhausted_pool.json" "$node/answers/spent@x.json"
cp "$fixtures/failure_answer.json" "$node/answers/fails@x.json"
printf 'exit 3\n' > "$node/answers/fails@x.behave"
cp "$fixtures/log_lines_before.txt" "$node/answers/logs@x.json"
# Percentages on and near the halfway point of two decimals, tiny and almost whole fractions.
{
    printf '{"ok":true,"project":"edges","buckets":['
    first=1
    for fraction in 0.00125 0.00625 0.01125 0.02625 0.00375 0.5 0.333333 0.6666666 0.999995 \
                    0.0000001 1e-9 0 1; do
        [[ $first -eq 1 ]] || printf ','
        first=0
        printf '{"modelId":"gemini-edge-%s","remainingFraction":%s,' "$fraction" "$fraction"
        printf '"resetTime":"2024-02-29T23:59:59Z"}'
    done
    printf ']}\n'
} > "$node/answers/edges@x.json"
printf '{"ok":true,"project":"slow","buckets":[]}\n' > "$node/answers/slow@x.json"
printf 'hang\n' > "$node/answers/slow@x.behave"
printf '{"ok":true}\n' > "$node/answers/gone@x.json"
printf 'exit 127\n' > "$node/answers/gone@x.behave"
printf '[{"email":"slow@x"}]' > "$node/slow.json"
printf '[{"email":"gone@x"}]' > "$node/gone.json"
printf '{"account":"spent@x"}' > "$work/body.json"
printf '{"email":"full@x"}\r\n' > "$node/posted.json"
# The selection behind a symbolic link, which a switch follows: the link stays.
mkdir -p "$node/real"
printf 'full@x\n' > "$node/real/selected_account.txt"
ln -s real/selected_account.txt "$node/linked_selected.txt"
# A body as a client on Windows may send it, and one with the byte that ends a text stream there.
printf '{\r\n  "account": "spent@x"\r\n}\r\n' > "$work/body-crlf.json"
printf '{"note":"\x1a","account":"edges@x"}' > "$work/body-eof.json"
# A folder named with one character of the usual ANSI code page and others outside it.
foreign='José-雪-𝄞'
mkdir -p "$node/$foreign"
cp "$node/antigravity_accounts.json" "$node/$foreign/antigravity_accounts.json"
printf 'full@x\n' > "$node/$foreign/selected_account.txt"

for side in linux windows; do
    cp -r "$node" "$work/$side"
done
# The tool in folders whose names the Windows command interpreter would act on.
odd_folders=('a b & c ^ d ! ( e ) ; f' '50%OS%dir')
for folder in "" "${odd_folders[@]}"; do
    mkdir -p "$work/linux/bin/$folder" "$work/windows/bin/$folder"
    cp "$linux_dir/brelvane-standin" "$work/linux/bin/$folder/brelvane-standin"
    cp "$windows_dir/brelvane-standin.exe" "$work/windows/bin/$folder/brelvane-standin.exe"
done

failures=0
cases=0

# run_case NAME STDIN_FILE ARGS... -- VAR=VALUE...   (mask_durations=1 run_case ... for metrics)
run_case() {
    local name=$1 input=$2
    shift 2
    local args=()
    while [[ $# -gt 0 && $1 != -- ]]; do args+=("$1"); shift; done
    [[ $# -gt 0 ]] && shift
    local common=(GOOGLE_ACCOUNTS_FILE=antigravity_accounts.json BRELVANE_STANDIN_DIR=answers
                  BRELVANE_TIMEOUT=1) linux=() windows=()
    local variable
    for variable in "$@"; do
        case $variable in
            linux:*) linux+=("${variable#linux:}") ;;
            windows:*) windows+=("${variable#windows:}") ;;
            *) common+=("$variable") ;;
        esac
    done
    (cd "$work/linux" && env -i PATH=/usr/bin:/bin BRELVANE_BIN=bin/brelvane-standin \
        "${common[@]}" ${linux[@]+"${linux[@]}"} "$linux_dir/plugin_brelvane" "${args[@]}" \
        < "$input" > "$work/out.linux" 2>/dev/null) || true
    # wine turns names and values into the system's UTF-16 through the locale's character set.
    (cd "$work/windows" && env -i PATH="$PATH" HOME="$HOME" LC_ALL=C.UTF-8 WINEDEBUG=-all \
        ${WINEPREFIX:+WINEPREFIX="$WINEPREFIX"} BRELVANE_BIN='bin\brelvane-standin.exe' \
        "${common[@]}" ${windows[@]+"${windows[@]}"} wine "$windows_dir/plugin_brelvane.exe" \
        "${args[@]}" < "$input" > "$work/out.windows" 2>/dev/null) || true
    # Durations depend on the clock: only their form is compared.
    if [[ -n ${mask_durations:-} ]]; then
        sed -i -E 's/^(brelvane_[a-z_]*duration_seconds(\{[^}]*\})?) [0-9]+\.[0-9]{3}$/\1 <s>/' \
            "$work/out.linux" "$work/out.windows"
    fi
    cases=$((cases + 1))
    if cmp -s "$work/out.linux" "$work/out.windows" && [[ -s $work/out.linux ]]; then
        return
    fi
    failures=$((failures + 1))
    echo "DIFFERENT: $name"
    cmp "$work/out.linux" "$work/out.windows" || true
    diff <(od -c "$work/out.linux" | head -40) <(od -c "$work/out.windows" | head -40) || true
}

none=/dev/null
run_case "version" $none --version
run_case "short version" $none -v
run_case "catalogue line" $none --meta
run_case "catalogue by variable" $none -- ZQ_PLUGIN_META=
run_case "page" $none
run_case "page, embedded and dark" $none -- "QUERY_STRING=theme=dark&embed=1"
run_case "password refused" $none -- BOT_PASSWORD=s QUERY_STRING=action=status
run_case "password by header" $none -- BOT_PASSWORD=s HTTP_X_BOT_PASSWORD=s QUERY_STRING=action=status
run_case "password by bearer" $none -- BOT_PASSWORD=s "HTTP_AUTHORIZATION=bearer s" \
    QUERY_STRING=format=html
run_case "status" $none -- QUERY_STRING=action=status
run_case "status, tool missing" $none -- QUERY_STRING=action=status BRELVANE_BIN=bin/absent
run_case "status, slashed paths" $none -- QUERY_STRING=action=status \
    GOOGLE_ACCOUNTS_FILE=sub/antigravity_accounts.json
run_case "unknown action" $none -- "QUERY_STRING=action=nope&x=%41"
run_case "switch by query" $none -- "QUERY_STRING=action=switch&account=full%40x"
run_case "status after switch" $none -- QUERY_STRING=action=status
run_case "switch by body" "$work/body.json" -- QUERY_STRING=action=switch CONTENT_LENGTH=21
run_case "switch by body file" $none -- QUERY_STRING=action=switch CONTENT_LENGTH=9999 \
    POST_BODY_FILE=posted.json
run_case "switch, missing account" $none -- "QUERY_STRING=action=switch&account="
run_case "switch, invalid account" $none -- "QUERY_STRING=action=switch&account=a+b@x"
run_case "switch, unknown account" $none -- "QUERY_STRING=action=switch&email=zz@x"
run_case "switch, folder missing" $none -- "QUERY_STRING=action=switch&account=full@x" \
    GOOGLE_SELECTED_FILE=missing/selected_account.txt
run_case "quota, one account" $none -- "QUERY_STRING=action=quota&account=full%40x"
run_case "quota, numbers at the edges" $none -- "QUERY_STRING=action=quota&account=edges@x"
run_case "quota, every account" $none -- QUERY_STRING=format=json
run_case "quota, every account one run at a time" $none -- QUERY_STRING=format=json BRELVANE_JOBS=1
mask_durations=1 run_case "metrics" $none -- QUERY_STRING=action=metrics
mask_durations=1 run_case "metrics, one run at a time" $none -- QUERY_STRING=action=metrics \
    BRELVANE_JOBS=1
mask_durations=1 run_case "metrics, tool missing" $none -- QUERY_STRING=action=metrics \
    BRELVANE_BIN=bin/absent
run_case "quota, unknown account" $none -- "QUERY_STRING=action=quota&account=nobody@x"
run_case "quota, tool missing" $none -- QUERY_STRING=action=quota BRELVANE_BIN=bin/absent
run_case "quota, tool not found by the shell" $none -- \
    "QUERY_STRING=action=quota&account=gone@x" \
    GOOGLE_ACCOUNTS_FILE=gone.json
run_case "quota, time limit" $none -- "QUERY_STRING=action=quota&account=slow@x" \
    GOOGLE_ACCOUNTS_FILE=slow.json
run_case "switch by body with CR LF line ends" "$work/body-crlf.json" -- \
    QUERY_STRING=action=switch "CONTENT_LENGTH=$(wc -c < "$work/body-crlf.json")"
run_case "switch by body with a 0x1A byte" "$work/body-eof.json" -- \
    QUERY_STRING=action=switch "CONTENT_LENGTH=$(wc -c < "$work/body-eof.json")"
run_case "status after the switches by body" $none -- QUERY_STRING=action=status
run_case "rotate, dry run" $none -- "QUERY_STRING=action=rotate&pool=gemini&dry_run=1"
run_case "rotate" $none -- "QUERY_STRING=action=rotate&pool=gemini"
run_case "rotate, nothing to do" $none -- "QUERY_STRING=action=rotate&pool=gemini&below=62.5"
run_case "rotate, nothing better" $none -- "QUERY_STRING=action=rotate&pool=claude&below=99.5"
run_case "rotate, one run at a time" $none -- "QUERY_STRING=action=rotate&pool=argon" \
    BRELVANE_JOBS=1
run_case "rotate, unknown pool" $none -- "QUERY_STRING=action=rotate&pool=nope"
run_case "rotate, bad threshold" $none -- "QUERY_STRING=action=rotate&pool=argon&below=1e3"
run_case "rotate, tool missing" $none -- "QUERY_STRING=action=rotate&pool=argon" \
    BRELVANE_BIN=bin/absent
run_case "rotate, folder missing" $none -- "QUERY_STRING=action=rotate&pool=gemini" \
    GOOGLE_SELECTED_FILE=missing/selected_account.txt
in_foreign=("GOOGLE_ACCOUNTS_FILE=$foreign/antigravity_accounts.json")
run_case "status, folder named outside ASCII" $none -- QUERY_STRING=action=status "${in_foreign[@]}"
run_case "switch in that folder" $none -- "QUERY_STRING=action=switch&account=argon@x" \
    "${in_foreign[@]}"
run_case "status after that switch" $none -- QUERY_STRING=action=status "${in_foreign[@]}"
run_case "rotate in that folder" $none -- "QUERY_STRING=action=rotate&pool=gemini" \
    "${in_foreign[@]}" "GOOGLE_SELECTED_FILE=$foreign/rotated.txt"
run_case "quota, files in that folder" $none -- "QUERY_STRING=action=quota&account=argon@x" \
    "${in_foreign[@]}"
for side in linux windows; do
    if [[ $(cat "$work/$side/$foreign/selected_account.txt") != argon@x ||
          $(cat "$work/$side/$foreign/rotated.txt") != full@x ||
          ! -f "$work/$side/$foreign/rotated.txt.lock" ]]; then
        failures=$((failures + 1))
        echo "DIFFERENT: the $side program did not write the selection into $foreign"
    fi
done

for folder in "${odd_folders[@]}"; do
    run_case "status, tool in the folder $folder" $none -- QUERY_STRING=action=status \
        "linux:BRELVANE_BIN=bin/$folder/brelvane-standin" \
        "windows:BRELVANE_BIN=bin\\$folder\\brelvane-standin.exe"
    run_case "quota, tool in the folder $folder" $none -- \
        "QUERY_STRING=action=quota&account=full@x" \
        "linux:BRELVANE_BIN=bin/$folder/brelvane-standin" \
        "windows:BRELVANE_BIN=bin\\$folder\\brelvane-standin.exe"
done
# A bare name found on the search path: the Windows program adds the extensions of PATHEXT.
run_case "quota, tool found by its bare name" $none -- \
    "QUERY_STRING=action=quota&account=argon@x" BRELVANE_BIN=brelvane-standin \
    linux:PATH=bin:/usr/bin:/bin windows:WINEPATH=bin
run_case "status, tool not found by its bare name" $none -- QUERY_STRING=action=status \
    BRELVANE_BIN=brelvane-absent linux:PATH=bin:/usr/bin:/bin windows:WINEPATH=bin
run_case "switch, the null device" $none -- "QUERY_STRING=action=switch&account=full@x" \
    linux:GOOGLE_SELECTED_FILE=/dev/null windows:GOOGLE_SELECTED_FILE=NUL
run_case "switch through a symbolic link" $none -- "QUERY_STRING=action=switch&account=argon@x" \
    GOOGLE_SELECTED_FILE=linked_selected.txt
run_case "status through that link" $none -- QUERY_STRING=action=status \
    GOOGLE_SELECTED_FILE=linked_selected.txt
for side in linux windows; do
    if [[ ! -L $work/$side/linked_selected.txt ||
          $(cat "$work/$side/real/selected_account.txt") != argon@x ]]; then
        failures=$((failures + 1))
        echo "DIFFERENT: the $side program did not switch through the link, keeping it"
    fi
    if compgen -G "$work/$side/[Nn][Uu][Ll]*" > /dev/null; then
        failures=$((failures + 1))
        echo "DIFFERENT: the $side program wrote a file for the null device"
    fi
done

echo "same_output.sh: $cases requests, $failures with different output"
[[ $failures -eq 0 ]]
