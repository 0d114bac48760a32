#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The exported IPP printer attributes as an IPP printer serves them: exports
# them, starts ippeveprinter with the file on a free localhost port, asks it
# with ipptool's get-printer-attributes.test and ipp-everywhere.test, and
# checks both reports against the library (export_ipp_check).
#
#   ipp_check.sh KVZQ EXPORT_IPP_CHECK
#
# ippeveprinter needs a D-Bus system bus to start (its DNS-SD client connects
# to one even when it registers nothing): the script runs a bus of its own,
# with its own configuration and socket in its own folder, and tells
# ippeveprinter to advertise nothing (-r off), so that no avahi-daemon is
# needed and nothing of the machine's own bus, daemons, ports or files is
# touched; tests of this kind may run side by side.  Every process it starts
# is stopped by its process id when it ends, passed or failed.
set -u
kvzq=$1
check=$2
# ippeveprinter lives in the system's sbin folder.
export PATH="$PATH:/usr/sbin:/sbin"

missing=""
for tool in dbus-daemon:dbus ippeveprinter:cups-ipp-utils ipptool:cups-ipp-utils timeout:coreutils; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || missing="$missing ${tool%%:*} (package ${tool#*:})"
done
if [ -n "$missing" ]; then
  echo "not installed:$missing -- run scripts/install-deps"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kvz_export_ipp.XXXXXX") || exit 1
# The processes started and not yet waited for.  The daemons run under
# timeout, so that they end by themselves even when this script is killed
# before it can stop them (ctest's own time limit is 300 s).
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
forget() {  # a process that has ended, whose id may be another's now
  local kept=() pid
  for pid in "${pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
}
# Runs a command and waits for it in a way that a signal interrupts, so that
# the cleanup stops the command as well.
run() {
  "$@" &
  local pid=$! status
  pids+=("$pid")
  wait "$pid"
  status=$?
  forget "$pid"
  return "$status"
}

show() {  # the file, for the log of a failed run
  echo "---- $1"
  cat "$1"
}

# A bus of the test's own: anyone on it may own and call anything.
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
EOF
timeout 280 dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/bus" ] && break; sleep 0.1; done
if [ ! -S "$work/bus" ]; then
  echo "dbus-daemon did not start"
  show "$work/bus.log"
  exit 1
fi

run "$kvzq" export ipp -o "$work/model.conf" || exit 1
mkdir "$work/spool" "$work/home"

# A port that nothing listens on; ippeveprinter stops at once when another
# process takes it first, and the next attempt takes another.
uri=""
for _ in $(seq 10); do
  port=$((30000 + RANDOM % 30000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
  HOME="$work/home" TMPDIR="$work" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus" \
    timeout 280 ippeveprinter -r off -n localhost -p "$port" -d "$work/spool" -a "$work/model.conf" \
    "kvz-export-$$" >"$work/printer.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      uri="ipp://127.0.0.1:$port/ipp/print"
      break
    fi
    sleep 0.1
  done
  [ -n "$uri" ] && break
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  forget "$pid"
done
if [ -z "$uri" ]; then
  echo "ippeveprinter did not start"
  show "$work/printer.log"
  exit 1
fi
echo "ippeveprinter serves the exported attributes at $uri"
# printer-up-time counts whole seconds from the start, and the checks want
# it above 0.
sleep 2

status=0
if ! run ipptool -T 30 -tv "$uri" get-printer-attributes.test >"$work/attributes.txt" 2>&1; then
  echo "get-printer-attributes.test failed"
  status=1
fi
run "$check" attributes "$work/attributes.txt" || status=1

# A document for the checks that print: ippeveprinter without a command
# keeps it and prints nothing.
printf 'RaS2\0' >"$work/document.pwg"
run ipptool -T 30 -t -I -V 2.0 -f "$work/document.pwg" "$uri" ipp-everywhere.test \
  >"$work/everywhere.txt" 2>&1
run "$check" everywhere "$work/everywhere.txt" || status=1

# The checks see a fault: the left margin of one entry changed (340 reads
# 1340), and an attribute of the model among the failures.
sed '0,/media-left-margin=\([0-9]*\)/s//media-left-margin=1\1/' "$work/attributes.txt" \
  >"$work/wrong-margin.txt"
if run "$check" attributes "$work/wrong-margin.txt" >"$work/wrong-margin.log" 2>&1; then
  echo "export_ipp_check passes a report with a wrong margin"
  status=1
fi
printf '%s\n' '"ipp-everywhere.test":' \
  '    Required Printer Description Attributes    [PASS]' \
  '    Required Operations and Attributes     [FAIL]' \
  '        EXPECTED: media-col-database' >"$work/model-fails.txt"
if run "$check" everywhere "$work/model-fails.txt" >"$work/model-fails.log" 2>&1; then
  echo "export_ipp_check passes a report in which media-col-database fails"
  status=1
fi

if [ "$status" -ne 0 ]; then
  show "$work/attributes.txt"
  show "$work/everywhere.txt"
  show "$work/printer.log"
fi
exit "$status"
