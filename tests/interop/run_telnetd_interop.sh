#!/usr/bin/env bash
# run_telnetd_interop.sh PROGRAM: starts inetutils-telnetd behind a socat listener on
# 127.0.0.1, creates a throwaway user, runs PROGRAM against it, and removes both again.
# Exits 77 (skipped) with the reason when the machine cannot host the server.
set -euo pipefail
program=$1

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to create a throwaway login user for telnetd"
telnetd=/usr/sbin/telnetd
[ -x "$telnetd" ] || skip "$telnetd missing (package inetutils-telnetd; scripts/setup installs it)"
command -v socat >/dev/null || skip "socat missing (scripts/setup installs it)"
command -v useradd >/dev/null && command -v chpasswd >/dev/null || skip "useradd/chpasswd missing"

user="lwinterop$$"
password="Lw-$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')"
socat_pid=""
cleanup() {
  if [ -n "$socat_pid" ]; then
    # The listener and the per-connection servers it forked, each by its process id.
    for child in $(pgrep -P "$socat_pid" || true); do kill "$child" 2>/dev/null || true; done
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
  fi
  userdel -f "$user" >/dev/null 2>&1 || true
}
trap cleanup EXIT

useradd -M -d /tmp -s /bin/sh "$user"
echo "$user:$password" | chpasswd

# A free port: try a few random ones until socat keeps listening.
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + RANDOM % 40000))
  socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" "EXEC:$telnetd -h,nofork" 2>/dev/null &
  socat_pid=$!
  sleep 0.3
  if kill -0 "$socat_pid" 2>/dev/null; then
    break
  fi
  socat_pid=""
done
[ -n "$socat_pid" ] || { echo "could not start socat on 127.0.0.1"; exit 1; }

LOOMWAY_INTEROP_PORT=$port LOOMWAY_INTEROP_USER=$user LOOMWAY_INTEROP_PASSWORD=$password \
  timeout 120 "$program"
