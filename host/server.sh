#!/usr/bin/env bash
# Starts and stops a local web server that runs the plug-in as a CGI program on 127.0.0.1:
# lighttpd, Apache or nginx (with fcgiwrap), each set up from the example configuration that
# operators get (host/<server>/plugin_brelvane.conf), with the program's path pointed at the
# build and the settings below added where the example shows them.
#
#   host/server.sh start     start the server; prints the port it listens on (one line)
#   host/server.sh stop      stop it (quietly succeeds when it is not running)
#
# Environment:
#   SERVER_DIR        required. State folder: the configuration, server.pid, port (the chosen
#                     port), logs/ (error.log, access.log; lighttpd adds cgi-stderr.log,
#                     nginx fcgiwrap.log) and www/, whose files are served as static files at
#                     "/" (test pages go there).
#   SERVER            lighttpd (default), apache or nginx.
#   BUILD_DIR         folder holding plugin_brelvane and brelvane-standin
#                     (default: <repo>/build/release).
#   SERVER_PORT       port on 127.0.0.1 (default 8080); 0 picks a free port, retrying on a clash.
#   DEMO_DIR          folder with antigravity_accounts.json, selected_account.txt and answers/
#                     (the stand-in's canned answers); default: a fresh copy of the demo data
#                     in SERVER_DIR/demo, made by host/make_demo.sh.
#   BOT_PASSWORD      optional node password, passed to the plug-in (NODE_PASSWORD is the
#                     older name for it).
#   BRELVANE_TIMEOUT, BRELVANE_JOBS, BRELVANE_DEADLINE
#                     optional; passed to the plug-in unchanged.
#   STANDIN_LOG       optional file where the stand-in logs each call (BRELVANE_STANDIN_LOG).
#
# Routes: /plugin_brelvane runs the plug-in with the query passed through; hub mode,
# /plugins?...plugin=brelvane..., runs it with the same query. Everything else is static.
# The plug-in's environment: GOOGLE_ACCOUNTS_FILE and GOOGLE_SELECTED_FILE point into DEMO_DIR,
# BRELVANE_BIN is the stand-in, BRELVANE_STANDIN_DIR is DEMO_DIR/answers, PATH is the
# example's; the server adds the CGI variables (QUERY_STRING, CONTENT_LENGTH with the body on
# stdin, HTTP_X_BOT_PASSWORD, HTTP_AUTHORIZATION, ...). Nothing else of the caller's
# environment reaches it. The access logs leave out query strings and referrers, as the
# operator's guide advises, so a password given in the address stays out of them.
#
# Run as root, Apache runs CGI programs as www-data: the executables are then copied into
# SERVER_DIR/bin, DEMO_DIR and STANDIN_LOG are handed to www-data, and SERVER_DIR must lie in
# folders that www-data may enter.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Debian installs the servers in /usr/sbin, which a normal user's PATH often lacks.
export PATH="$PATH:/usr/sbin:/sbin"
repo="$(dirname "$here")"
start_wait_tenths=100  # ten seconds for the server to answer
stop_wait_tenths=100
port_tries=8
server="${SERVER:-lighttpd}"
# What the plug-in finds in its environment, beside the CGI variables; filled by cmd_start.
declare -A cgi_env=()
build_dir=""
cgi_dir=""  # where the server finds plugin_brelvane
cgi_user=""  # set when the server runs CGI programs as another user than the caller

die() {
    echo "server.sh: $*" >&2
    exit 1
}

absolute() {
    case "$1" in
        /*) printf '%s\n' "$1" ;;
        *) printf '%s\n' "$PWD/$1" ;;
    esac
}

case "$server" in
    lighttpd | apache | nginx) ;;
    *) die "SERVER must be lighttpd, apache or nginx, not '$server'" ;;
esac
[[ -n "${SERVER_DIR:-}" ]] || die "SERVER_DIR must name a state folder"
mkdir -p "$SERVER_DIR"
server_dir="$(cd "$SERVER_DIR" && pwd)"
pid_file="$server_dir/server.pid"
fcgi_pid_file="$server_dir/fcgiwrap.pid"
logs="$server_dir/logs"
example="$repo/host/$server/plugin_brelvane.conf"

running_pid() {
    local pid
    [[ -f "$1" ]] || return 1
    pid="$(<"$1")"
    [[ "$pid" =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null && printf '%s\n' "$pid"
}

# The example with the program's folder pointed at cgi_dir (and nginx's fcgiwrap socket at
# ours), and the settings lines ($1) put after the line that introduces the plug-in's settings.
write_site() {
    local settings="$1" site="$server_dir/site.conf"
    grep -q '/usr/lib/cgi-bin/plugin_brelvane' "$example" || die "$example names no program path"
    grep -q "The plug-in's settings" "$example" || die "$example has no settings line"
    # Through the environment: awk would read escapes in a -v value.
    SETTINGS="$settings" awk '{ print } /The plug-in.s settings/ { print ENVIRON["SETTINGS"] }' \
        "$example" |
        sed -e "s#/usr/lib/cgi-bin#$cgi_dir#g" \
            -e "s#unix:/run/fcgiwrap.socket#unix:$server_dir/run/fcgiwrap.sock#" >"$site"
}

# lighttpd reads every value from its environment (env.NAME in the configuration), so paths
# and passwords need no quoting there.
write_lighttpd() {
    local port="$1" name settings=""
    for name in "${!cgi_env[@]}"; do
        settings+="  setenv.set-environment += ( \"$name\" => env.BRELVANE_HOST_$name )"$'\n'
    done
    write_site "$settings"
    cat >"$server_dir/server.conf" <<EOF
# Generated by host/server.sh; rewritten on every start.
server.modules = ("mod_accesslog")
server.bind = "127.0.0.1"
server.port = $port
server.document-root = "$server_dir/www"
server.pid-file = "$pid_file"
server.errorlog = "$logs/error.log"
server.breakagelog = "$logs/cgi-stderr.log"
server.upload-dirs = ( "$server_dir/tmp" )
accesslog.filename = "$logs/access.log"
accesslog.format = "%h %t \"%m %U %H\" %>s %b"
index-file.names = ("index.html")
mimetype.assign = (
  ".html" => "text/html; charset=utf-8",
  ".js" => "text/javascript; charset=utf-8",
  ".css" => "text/css; charset=utf-8",
  ".json" => "application/json",
  ".txt" => "text/plain; charset=utf-8",
  ".svg" => "image/svg+xml",
  ".png" => "image/png",
  "" => "application/octet-stream"
)
include "$server_dir/site.conf"
EOF
}

# Apache passes a variable of its own environment on when told to (PassEnv): no quoting either.
write_apache() {
    local port="$1" modules=/usr/lib/apache2/modules module user_lines=""
    write_site "        PassEnv ${!cgi_env[*]}"
    if [[ -n "$cgi_user" ]]; then user_lines="User $cgi_user"$'\n'"Group $cgi_user"; fi
    {
        echo "# Generated by host/server.sh; rewritten on every start."
        for module in mpm_prefork authz_core alias cgi rewrite env mime dir; do
            echo "LoadModule ${module}_module $modules/mod_$module.so"
        done
        cat <<EOF
ServerName 127.0.0.1
Listen 127.0.0.1:$port
$user_lines
PidFile $pid_file
DefaultRuntimeDir $server_dir/run
Mutex file:$server_dir/run default
ErrorLog $logs/error.log
ErrorLogFormat "[%t] [%l] [pid %P] [client\\ %a] %M"
LogFormat "%h %t \"%m %U %H\" %>s %b" noquery
CustomLog $logs/access.log noquery
DocumentRoot $server_dir/www
DirectoryIndex index.html
TypesConfig /etc/mime.types
AddDefaultCharset utf-8
<Directory />
    Require all denied
</Directory>
<Directory $server_dir/www>
    Require all granted
</Directory>
Include $server_dir/site.conf
EOF
    } >"$server_dir/server.conf"
}

# nginx takes values in its own quoting, where "$" always starts a variable: a geo block gives
# a literal one.
nginx_quote() {
    local value="${1//\\/\\\\}"
    value="${value//\"/\\\"}"
    printf '"%s"' "${value//\$/\$\{dollar\}}"
}

write_nginx() {
    local port="$1" name settings="" user_line=""
    for name in "${!cgi_env[@]}"; do
        settings+="    fastcgi_param $name $(nginx_quote "${cgi_env[$name]}");"$'\n'
    done
    write_site "$settings"
    # A root master would start its workers as nobody, who may not reach the state folder.
    if [[ $(id -u) -eq 0 ]]; then user_line="user root;"; fi
    cp /etc/nginx/fastcgi_params "$server_dir/fastcgi_params"
    cat >"$server_dir/server.conf" <<EOF
# Generated by host/server.sh; rewritten on every start.
$user_line
daemon on;
pid $pid_file;
error_log $logs/error.log;
worker_processes 1;
events { worker_connections 64; }
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    charset utf-8;
    log_format noquery '\$remote_addr [\$time_local] "\$request_method \$uri \$server_protocol" \$status \$body_bytes_sent';
    access_log $logs/access.log noquery;
    client_body_temp_path $server_dir/tmp/body;
    fastcgi_temp_path $server_dir/tmp/fastcgi;
    proxy_temp_path $server_dir/tmp/proxy;
    uwsgi_temp_path $server_dir/tmp/uwsgi;
    scgi_temp_path $server_dir/tmp/scgi;
    geo \$dollar { default "\$"; }
    server {
        listen 127.0.0.1:$port;
        root $server_dir/www;
        index index.html;
        include $server_dir/site.conf;
    }
}
EOF
}

launch_lighttpd() {
    local -a host_env=() name
    for name in "${!cgi_env[@]}"; do host_env+=("BRELVANE_HOST_$name=${cgi_env[$name]}"); done
    env "${host_env[@]}" lighttpd -f "$server_dir/server.conf"
}

launch_apache() {
    local -a host_env=(PATH=/usr/local/bin:/usr/bin:/bin) name
    for name in "${!cgi_env[@]}"; do host_env+=("$name=${cgi_env[$name]}"); done
    env -i "${host_env[@]}" "$(command -v apache2)" -f "$server_dir/server.conf" -k start
}

launch_nginx() {
    local socket="$server_dir/run/fcgiwrap.sock"
    if ! running_pid "$fcgi_pid_file" >/dev/null; then
        rm -f "$socket"
        # fcgiwrap keeps running in the foreground: it is started and ended here by its pid.
        env -i PATH=/usr/bin:/bin setsid "$(command -v fcgiwrap)" -c 4 -s "unix:$socket" \
            </dev/null >>"$logs/fcgiwrap.log" 2>&1 &
        printf '%s\n' "$!" >"$fcgi_pid_file"
    fi
    nginx -p "$server_dir/" -c "$server_dir/server.conf" -e "$logs/error.log"
}

server_answers() {
    local code
    code="$(curl --noproxy '*' -s -o /dev/null -w '%{http_code}' --max-time 2 \
        "http://127.0.0.1:$1/" 2>/dev/null || true)"
    [[ -n "$code" && "$code" != "000" ]]
}

# Starts the server on one port; returns 0 once it answers, 2 when the port was taken, 1
# otherwise.
try_start() {
    local port="$1" start_log="$logs/start.log" i
    : >"$logs/error.log"
    "write_$server" "$port"
    if ! "launch_$server" >"$start_log" 2>&1; then
        if grep -qi 'address already in use' "$start_log" "$logs/error.log"; then return 2; fi
        return 1
    fi
    for ((i = 0; i < start_wait_tenths; i++)); do
        if server_answers "$port"; then return 0; fi
        # A server that daemonizes writes its pid file a moment after it returns.
        if ((i > 10)) && ! running_pid "$pid_file" >/dev/null; then break; fi
        sleep 0.1
    done
    return 1
}

show_failure() {
    echo "server.sh: $server did not come up; its output and error log follow" >&2
    cat "$logs/start.log" "$logs/error.log" >&2 2>/dev/null || true
}

needed_commands() {
    case "$server" in
        lighttpd) echo lighttpd curl ;;
        apache) echo apache2 curl ;;
        nginx) echo nginx fcgiwrap setsid curl ;;
    esac
}

# Apache, started as root, runs CGI programs as www-data, which must reach what they use.
prepare_cgi_user() {
    local demo_dir="$1"
    cgi_user=www-data
    mkdir -p "$server_dir/bin"
    install -m 755 "$build_dir/plugin_brelvane" "$build_dir/brelvane-standin" "$server_dir/bin/"
    cgi_dir="$server_dir/bin"
    cgi_env[BRELVANE_BIN]="$cgi_dir/brelvane-standin"
    chown -R "$cgi_user:" "$demo_dir"
    if [[ -n "${cgi_env[BRELVANE_STANDIN_LOG]:-}" ]]; then
        touch "${cgi_env[BRELVANE_STANDIN_LOG]}"
        chown "$cgi_user:" "${cgi_env[BRELVANE_STANDIN_LOG]}"
    fi
    setpriv --reuid="$cgi_user" --regid="$cgi_user" --clear-groups \
        test -x "$cgi_dir/plugin_brelvane" -a -w "$demo_dir" ||
        die "$cgi_user cannot reach $cgi_dir or $demo_dir: put SERVER_DIR and DEMO_DIR in folders others may enter"
}

cmd_start() {
    local tool
    for tool in $(needed_commands); do
        command -v "$tool" >/dev/null || die "$tool is not installed (run tools/install-deps.sh)"
    done
    if pid="$(running_pid "$pid_file")"; then die "already running (pid $pid) in $server_dir"; fi

    build_dir="$(absolute "${BUILD_DIR:-$repo/build/release}")"
    [[ -x "$build_dir/plugin_brelvane" ]] || die "no plugin_brelvane in $build_dir (build first)"
    [[ -x "$build_dir/brelvane-standin" ]] || die "no brelvane-standin in $build_dir (build first)"
    cgi_dir="$build_dir"

    local demo_dir
    if [[ -n "${DEMO_DIR:-}" ]]; then
        demo_dir="$(absolute "$DEMO_DIR")"
    else
        demo_dir="$server_dir/demo"
        "$here/make_demo.sh" "$demo_dir"
    fi
    [[ -d "$demo_dir" ]] || die "DEMO_DIR $demo_dir is not a folder"

    cgi_env=(
        [GOOGLE_ACCOUNTS_FILE]="$demo_dir/antigravity_accounts.json"
        [GOOGLE_SELECTED_FILE]="$demo_dir/selected_account.txt"
        [BRELVANE_BIN]="$build_dir/brelvane-standin"
        [BRELVANE_STANDIN_DIR]="$demo_dir/answers")
    local password="${BOT_PASSWORD:-${NODE_PASSWORD:-}}"
    if [[ -n "$password" ]]; then cgi_env[BOT_PASSWORD]="$password"; fi
    local setting
    for setting in BRELVANE_TIMEOUT BRELVANE_JOBS BRELVANE_DEADLINE; do
        if [[ -n "${!setting:-}" ]]; then cgi_env[$setting]="${!setting}"; fi
    done
    if [[ -n "${STANDIN_LOG:-}" ]]; then
        cgi_env[BRELVANE_STANDIN_LOG]="$(absolute "$STANDIN_LOG")"
    fi

    mkdir -p "$logs" "$server_dir/www" "$server_dir/tmp" "$server_dir/run"
    if [[ "$server" == apache && $(id -u) -eq 0 ]]; then prepare_cgi_user "$demo_dir"; fi

    local wanted="${SERVER_PORT:-8080}" port tries=1 status=0
    [[ "$wanted" =~ ^[0-9]+$ ]] || die "SERVER_PORT must be a number"
    [[ "$wanted" != 0 ]] || tries=$port_tries
    for ((; tries > 0; tries--)); do
        port="$wanted"
        [[ "$wanted" != 0 ]] || port="$("$here/free_port.sh")"
        status=0
        try_start "$port" || status=$?
        [[ $status -eq 2 ]] || break
    done
    if [[ $status -ne 0 ]]; then
        show_failure
        cmd_stop >/dev/null 2>&1 || true
        exit 1
    fi
    printf '%s\n' "$port" >"$server_dir/port"
    printf '%s\n' "$port"
}

# Ends what a pid file names: SIGTERM, then SIGKILL when it lingers. $3 "group" ends the
# process group the pid leads (fcgiwrap leaves its workers running when only it is ended).
stop_pid_file() {
    local pid i target
    if ! pid="$(running_pid "$1")"; then
        rm -f "$1"
        return 0
    fi
    target="$pid"
    [[ "${3:-}" != group ]] || target="-$pid"
    kill -TERM -- "$target" 2>/dev/null || true
    for ((i = 0; i < stop_wait_tenths; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "server.sh: $2 (pid $pid) ignored SIGTERM; killing it" >&2
        kill -KILL -- "$target" 2>/dev/null || true
    fi
    rm -f "$1"
}

cmd_stop() {
    stop_pid_file "$pid_file" "$server"
    stop_pid_file "$fcgi_pid_file" fcgiwrap group
}

case "${1:-}" in
    start) cmd_start ;;
    stop) cmd_stop ;;
    *)
        echo "usage: $0 start|stop   (see the comment at the top for the environment)" >&2
        exit 2
        ;;
esac
