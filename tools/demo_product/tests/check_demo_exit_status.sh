#!/usr/bin/env bash
# The status the demo exits with for the tool's whole Windows exit code (demo_exit_status in
# demo-session.sh): the low byte, as a shell sees it, but never 0 for a code that is not 0.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../demo-session.sh"
failed=0
# code, the status expected
while read -r code expected; do
    got=$(demo_exit_status "$code")
    if [ "$got" != "$expected" ]; then
        echo "FAIL: the tool's code $code gives the status $got, not $expected"
        failed=1
    fi
done <<'TABLE'
0 0
1 1
87 87
255 255
256 1
995 227
1024 1
12152 120
65536 1
-1 255
TABLE
[ "$failed" -eq 0 ] && echo "demo exit status: passed"
exit "$failed"
