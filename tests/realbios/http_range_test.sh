#!/bin/bash
# scripts/http-range.pl, the read-only HTTP server of the iPXE setup, fed
# requests on standard input as QEMU's user networking does: byte ranges
# of every form, the whole file, HEAD, several requests on one connection,
# and what it must refuse (files not listed, paths that climb out,
# methods that write, ranges outside the file). The files keep their
# bytes and dates.
#
# Usage: http_range_test.sh REPO
REPO=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

server=$REPO/scripts/http-range.pl
# A 1000-byte file of known bytes, and a file beside it that is not listed.
head -c 1000 /dev/urandom >"$work/disk.img"
echo secret >"$work/other.img"
printf 'disk.img %s\n' "$work/disk.img" >"$work/list"
before=$(sha256sum "$work/disk.img" "$work/other.img"; stat -c %Y "$work/disk.img")

# ask REQUEST...: the server's answer to the requests (CR LF added) on one
# connection.
ask() {
    local r
    for r in "$@"; do printf '%s\r\n' "$r"; done | timeout 20 perl "$server" "$work/list"
}
# status_of ANSWER-FILE: the first status line's code.
status_of() { head -n 1 "$1" | tr -d '\r' | cut -d' ' -f2; }
header_of() { tr -d '\r' <"$1" | sed -n "s/^$2: //p" | head -n 1; }
# body_of ANSWER-FILE: the bytes after the first blank line.
body_of() { perl -0777 -ne 'print substr($_, index($_, "\r\n\r\n") + 4)' "$1"; }

# request line | Range header ("" for none) | status | Content-Range | first byte | length
cases=(
    "GET /disk.img HTTP/1.1|bytes=0-511|206|bytes 0-511/1000|0|512"
    "GET /disk.img HTTP/1.1|bytes=512-|206|bytes 512-999/1000|512|488"
    "GET /disk.img HTTP/1.1|bytes=-100|206|bytes 900-999/1000|900|100"
    "GET /disk.img HTTP/1.1|bytes=900-5000|206|bytes 900-999/1000|900|100"
    "GET /disk.img HTTP/1.1||200||0|1000"
    "GET /disk.img HTTP/1.1|bytes=1000-|416|bytes */1000||0"
    "GET /disk.img HTTP/1.1|bytes=600-500|416|bytes */1000||0"
    "GET /other.img HTTP/1.1||404|||0"
    "GET /../other.img HTTP/1.1||404|||0"
    "GET /disk.img/../other.img HTTP/1.1||404|||0"
    "PUT /disk.img HTTP/1.1||405|||0"
    "DELETE /disk.img HTTP/1.1||405|||0"
)
for c in "${cases[@]}"; do
    IFS='|' read -r line range status content_range first length <<<"$c"
    name="$line${range:+ (Range: $range)}"
    req=("$line")
    [ -n "$range" ] && req+=("Range: $range")
    req+=("")
    ask "${req[@]}" >"$work/answer"
    check "$name: status $status" test "$(status_of "$work/answer")" = "$status"
    check "$name: Content-Length $length" test "$(header_of "$work/answer" Content-Length)" = "$length"
    [ -n "$content_range" ] &&
        check "$name: Content-Range $content_range" test "$(header_of "$work/answer" Content-Range)" = "$content_range"
    if [ "$status" = 200 ] || [ "$status" = 206 ]; then
        check "$name: the body is those bytes of the file" \
            cmp -s <(body_of "$work/answer") <(tail -c +$((first + 1)) "$work/disk.img" | head -c "$length")
    fi
done

ask "HEAD /disk.img HTTP/1.1" "" >"$work/answer"
check "HEAD: status 200, the length, no body" \
    test "$(status_of "$work/answer")/$(header_of "$work/answer" Content-Length)/$(body_of "$work/answer" | wc -c)" = "200/1000/0"

# One connection, three requests (as iPXE keeps it open): three answers.
ask "GET /disk.img HTTP/1.1" "Range: bytes=0-9" "" \
    "GET /disk.img HTTP/1.1" "Range: bytes=10-19" "" \
    "GET /disk.img HTTP/1.1" "Range: bytes=20-29" "Connection: close" "" >"$work/answer"
check "keep-alive: three requests on one connection get three answers" \
    test "$(grep -ao 'HTTP/1.1 206 ' "$work/answer" | wc -l)" = 3
check "keep-alive: the last answer closes the connection" \
    test "$(tr -d '\r' <"$work/answer" | grep -a '^Connection:' | tail -n 1)" = "Connection: close"

ask "GARBAGE" "" >"$work/answer"
check "a malformed request: 400" test "$(status_of "$work/answer")" = 400

check "the files keep their bytes and dates" \
    test "$(sha256sum "$work/disk.img" "$work/other.img"; stat -c %Y "$work/disk.img")" = "$before"

finish
