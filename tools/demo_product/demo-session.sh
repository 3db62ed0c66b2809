# The set-up the demo's runs share (run-silent-package, run-window-package, which source this
# file) and the lines they end with. Runs inside scripts/sandbox.
demo_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# demo_start PREFIX_DIR OUT_DIR: a fresh Wine prefix with the demo product at PREFIX_DIR (made the
# caller's WINEPREFIX), the stand-in support service on loopback with its state in OUT_DIR/service,
# and the tool's run-time overrides (docs/services.md) exported, pointing at it. Sets
# `service_state` and `local_appdata`; the service and the prefix's wineserver end with the caller.
demo_start() {
    local prefix=$1 out=$2 ports https_port http_port
    export WINEPREFIX="$prefix" WINEDEBUG=-all
    echo "demo: a fresh Wine prefix with the demo product in $prefix"
    trap 'wineserver -k 2>/dev/null 9>&- || true' EXIT
    "$demo_here/fresh-prefix" "$prefix" ${CASELOOM_FAKE_MSINFO32:+"$CASELOOM_FAKE_MSINFO32"}

    service_state="$out/service"
    rm -rf "$service_state"
    mkdir -p "$service_state"
    ports=$(mktemp)
    /usr/bin/python3 "$demo_here/../support_service/support_service.py" --state "$service_state" >"$ports" &
    demo_service_pid=$!
    trap 'kill $demo_service_pid 2>/dev/null || true; wineserver -k 2>/dev/null 9>&- || true' EXIT
    # Its ports come once it listens: a set-up step (scripts/setup_bounds.py).
    eval "$(python3 "$demo_here/../../scripts/setup_bounds.py" --shell)"
    for _ in $(seq $((SETUP_STEP_SECONDS * 10))); do [ -s "$ports" ] && break; sleep 0.1; done
    https_port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["https_port"])' "$ports")
    http_port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["http_port"])' "$ports")
    rm -f "$ports"
    export CASELOOM_SUPPORT_SERVICE="127.0.0.1:$https_port" CASELOOM_LOOPBACK_IGNORE_CERTIFICATE_ERRORS=1 \
           CASELOOM_ANALYTICS_URL="http://127.0.0.1:$http_port/collect" \
           CASELOOM_VERSION_URL="http://127.0.0.1:$http_port/version.xml" \
           CASELOOM_PACKET_RESPONDER_HOST=127.0.0.1 CASELOOM_PING_HOST=127.0.0.1 CASELOOM_TRACE_ROUTE_HOST=127.0.0.1 \
           CASELOOM_EXTERNAL_IP_HOST="127.0.0.1:$http_port"
    echo "demo: stand-in support service on https://127.0.0.1:$https_port and http://127.0.0.1:$http_port"
    local_appdata=$(ls -d "$prefix"/drive_c/users/*/AppData/Local | grep -v /Public/ | head -n 1)
}

# demo_exit_status CODE: the status the demo exits with for the tool's whole Windows exit code, as
# Wine hands a code to Linux: its low byte, or 1 for a code that is not 0 but whose low byte is
# (1024, the zip that could not be finished, must not read as success).
demo_exit_status() {
    local code=$1
    if [ "$code" -ne 0 ] && [ $((code & 255)) -eq 0 ]; then
        echo 1
    else
        echo $((code & 255))
    fi
}

# demo_follow_log PID: the tool's progress while PID runs: its log's lines as they are written.
demo_follow_log() {
    tail -n +1 -F --pid="$1" "$local_appdata/VelmoraSupport/support.log" 2>/dev/null | sed -u 's/\r$//; s/^/    log: /' || true
}

# demo_report OUT_DIR: the package "LatestPackage" names, copied to OUT_DIR, and where the service
# stored the ticket and the package.
demo_report() {
    local out=$1 latest package stored
    # Support.ini is UTF-16LE with its mark (an ANSI one of an older version reads as Latin-1).
    latest=$(python3 -c 'import sys
data = open(sys.argv[1], "rb").read()
text = data.decode("utf-16") if data[:2] in (b"\xff\xfe", b"\xfe\xff") else data.decode("latin-1")
print(next((l.split("=", 1)[1] for l in text.splitlines() if l.lower().startswith("latestpackage=")), ""))' \
        "$local_appdata/Support.ini" 2>/dev/null || true)
    if [ -n "$latest" ]; then
        package="$WINEPREFIX/drive_c/$(echo "${latest#?:\\}" | tr '\\' /)"
        mkdir -p "$out"
        cp "$package" "$out/"
        echo "demo: package $latest"
        echo "demo: copied to $out/$(basename "$package")"
    else
        echo "demo: no package was made (its log is above)"
    fi
    for stored in "$service_state"/tickets/*.json "$service_state"/packages/*.zip; do
        if [ -e "$stored" ]; then
            echo "demo: the service stored $(basename "$(dirname "$stored")" | sed 's/s$//') $stored"
        fi
    done
}
