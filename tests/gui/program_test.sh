#!/usr/bin/env bash
# The program as a user meets it: started under a display (Xvfb) inside a lab host, driven with
# real X input. Usage: program_test.sh PLUGCHECK_BINARY CASE
#   starts-and-listens   the window shows and 0.0.0.0:4000 is bound
#   second-copy          a second copy shows its error box and exits 0; the first keeps running
#   click-plug           a click opens a box after the check's second; OK dismisses it
#   close-frees-port     closing the window ends the process with 0 and frees port 4000
#   close-during-check   closing the window while a check waits does not crash; exit code 0
#   box-is-modal         while the verdict box is open the window takes no click, key or close,
#                        and datagrams are still handed over; once it is dismissed, closing works
#   box-is-modal-to-atspi  a screen reader's press (AT-SPI over D-Bus) gives one box and one
#                        check; pressed again while the box is open, it starts nothing
set -euo pipefail

binary=$(readlink -f "$1")
case_name=$2
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=pcx$$
work=$(mktemp -d)
pids=()
services=()

fail() { echo "FAIL ($case_name): $*" >&2; for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done >&2; exit 1; }

cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${services[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  "$top/scripts/lab" down "$lab" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$here/../support/wait_for.sh"

# A display of our own; Xvfb picks a free number and tells it on a descriptor.
exec 9<> <(:)
Xvfb -displayfd 9 -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 20 number <&9 || fail "Xvfb did not start"
export DISPLAY=:$number
export XDG_RUNTIME_DIR=$work
export QT_QPA_PLATFORM=xcb

"$top/scripts/lab" up "$lab" >/dev/null

# A desktop session's accessibility stack of our own, for the program and the screen reader's
# client: a session bus, on which asking org.a11y.Bus for its address starts at-spi-bus-launcher,
# which starts the accessibility bus (its socket a path in $XDG_RUNTIME_DIR/at-spi), on which the
# program's registration starts the AT-SPI registry. Path sockets, unlike abstract ones, reach
# into the lab host's network namespace. (Qt 6.4 connects to a bus named by AT_SPI_BUS_ADDRESS
# but never registers there, so the address comes the desktop's way.) All of it ends with the
# session bus.
start_accessibility_bus() {
  exec 8<> <(:)
  dbus-daemon --nofork --session --address="unix:path=$work/session-bus" --print-address=8 \
    >"$work/session-bus.log" 2>&1 &
  services+=($!)
  read -r -t 20 DBUS_SESSION_BUS_ADDRESS <&8 || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >"$work/a11y-bus.log" 2>&1 || fail "the accessibility bus did not start"
}
[ "$case_name" = box-is-modal-to-atspi ] && start_accessibility_bus

# Starts a copy of the program on host a; sets $started to its pid.
start_copy() {
  local log=$work/copy$1.log
  ( exec "$top/scripts/lab" exec "$lab" a "$binary" ) >"$log" 2>&1 &
  started=$!
  pids+=("$started")
}
port_bound() { ip netns exec "$lab-a" ss -Hlun 'sport = :4000' | grep -q 4000; }
visible_window_of() { xdotool search --all --onlyvisible --pid "$1" 2>/dev/null | head -n 1; }
main_window() { xdotool search --onlyvisible --name '^Form1$' 2>/dev/null | head -n 1; }
# A visible window titled after the program (its message boxes), other than the main window.
box_of() { xdotool search --all --onlyvisible --pid "$1" --name '^plugcheck$' 2>/dev/null | head -n 1; }
press_ok() { xdotool windowfocus --sync "$1" key Return; }
click_button() {
  local w; w=$(main_window)
  # Button1 sits at 104,72 (113 x 41) in the window.
  xdotool mousemove --window "$w" 160 92 click 1
}
all_boxes_of() { xdotool search --all --onlyvisible --pid "$1" --name '^plugcheck$' 2>/dev/null | wc -l; }
# UDP datagrams that programs on host a have read so far (the kernel counts them when they are
# read, not when they arrive), and the bytes that wait unread at port 4000.
udp_read() { ip netns exec "$lab-a" awk '/^Udp:/ && !h { h = 1; next } /^Udp:/ { print $2 }' /proc/net/snmp; }
read_at_least() { [ "$(udp_read)" -ge "$1" ]; }
# UDP datagrams that programs on host a have sent so far: one per check that sent its probe.
udp_sent() { ip netns exec "$lab-a" awk '/^Udp:/ && !h { h = 1; next } /^Udp:/ { print $5 }' /proc/net/snmp; }
receive_queue() { ip netns exec "$lab-a" ss -Hlun 'sport = :4000' | awk '{ print $2 }'; }
no_box_of() { [ "$(all_boxes_of "$1")" = 0 ]; }
send_datagrams() {
  "$top/scripts/lab" exec "$lab" a bash -c 'for i in $(seq "$1"); do printf "ping%s" "$i" >/dev/udp/127.0.0.1/4000; done' - "$1"
}
# Waits for a copy to end and sets $code to its exit code (no subshell: only this shell can wait).
wait_exit() { code=0; wait "$1" || code=$?; }

start_copy 1
first=$started
wait_for 20 port_bound || fail "port 4000 was never bound"
wait_for 20 main_window || fail "the window never showed"

case $case_name in
starts-and-listens)
  ip netns exec "$lab-a" ss -Hlun 'sport = :4000' | grep -q '0.0.0.0:4000' || fail "not bound on 0.0.0.0:4000"
  ;;
second-copy)
  start_copy 2
  second=$started
  wait_for 20 box_of "$second" || fail "the second copy showed no error box"
  [ -z "$(xdotool search --all --onlyvisible --pid "$second" --name '^Form1$' 2>/dev/null)" ] || fail "the second copy showed a window"
  press_ok "$(box_of "$second")"
  wait_exit "$second"
  [ "$code" = 0 ] || fail "the second copy exited with $code"
  kill -0 "$first" 2>/dev/null || fail "the first copy died"
  port_bound || fail "the first copy lost its port"
  ;;
click-plug)
  click_button
  wait_for 20 box_of "$first" || fail "no box after the click"
  press_ok "$(box_of "$first")"
  wait_for 20 bash -c "[ -z \"\$(xdotool search --all --onlyvisible --pid $first --name '^plugcheck$')\" ]" ||
    fail "the box stayed open"
  kill -0 "$first" 2>/dev/null || fail "the program died"
  ;;
close-frees-port)
  "$here/x11_close.py" Form1 || fail "no window to close"
  wait_exit "$first"
  [ "$code" = 0 ] || fail "exit code $code after closing the window"
  port_bound && fail "port 4000 still bound after the program ended"
  ;;
close-during-check)
  click_button
  "$here/x11_close.py" Form1 || fail "no window to close"
  # The check runs to its end; its verdict may still come. Dismiss it like a user would.
  deadline=$((SECONDS + 20))
  while kill -0 "$first" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    box=$(box_of "$first" || true)
    [ -n "$box" ] && press_ok "$box" || true
    sleep 0.1
  done
  wait_exit "$first"
  [ "$code" = 0 ] || fail "exit code $code after closing during a check"
  ;;
box-is-modal)
  click_button
  wait_for 20 box_of "$first" || fail "no box after the click"
  box=$(box_of "$first")
  window=$(main_window)
  # The user presses Button1 with the mouse and with the keyboard, and closes the window from its
  # frame. None of it may start a check or close anything while the box is open.
  click_button
  xdotool windowfocus "$window" key space 2>/dev/null || true
  "$here/x11_close.py" Form1 || fail "no window to close"
  # Datagrams that arrive now are handed over while the box stays open. Once the listener has
  # read a datagram, the next one is read only after the UI thread has run that hand-over: all
  # three are read only if hand-overs run.
  before=$(udp_read)
  send_datagrams 3
  wait_for 10 read_at_least $((before + 3)) ||
    fail "hand-overs stopped while the box was open ($(receive_queue) bytes unread at port 4000)"
  sleep 2 # a check the press had started would show its box after one second
  [ "$(all_boxes_of "$first")" = 1 ] || fail "$(all_boxes_of "$first") boxes open: the window took input"
  kill -0 "$first" 2>/dev/null || fail "the program ended while its box was open"
  [ "$(main_window)" = "$window" ] || fail "the window was closed while the box was open"
  press_ok "$box"
  wait_for 20 no_box_of "$first" || fail "the box stayed open"
  # The window takes input again: closing it now ends the program.
  "$here/x11_close.py" Form1 || fail "no window to close"
  wait_exit "$first"
  [ "$code" = 0 ] || fail "exit code $code after closing the window"
  ;;
box-is-modal-to-atspi)
  # Pressed through its accessibility action, Button1 runs a check; pressed again that way while
  # the verdict box is open, it starts nothing: one box, one probe sent.
  sent=$(udp_sent)
  "$here/atspi_press.py" plugcheck Button1 2>>"$work/atspi.log" || fail "the screen reader could not press Button1"
  wait_for 20 box_of "$first" || fail "no box after the accessibility press"
  box=$(box_of "$first")
  "$here/atspi_press.py" plugcheck Button1 2>>"$work/atspi.log" || fail "the screen reader could not press Button1 again"
  sleep 2 # a check the press had started would have sent its probe at once and shown its box after one second
  [ "$(all_boxes_of "$first")" = 1 ] || fail "$(all_boxes_of "$first") boxes open: the accessibility press started a check"
  [ "$(udp_sent)" = $((sent + 1)) ] || fail "$(($(udp_sent) - sent)) probes sent for one check"
  press_ok "$box"
  wait_for 20 no_box_of "$first" || fail "the box stayed open"
  # Once the box is gone, the same press runs a check again.
  "$here/atspi_press.py" plugcheck Button1 2>>"$work/atspi.log" || fail "the screen reader could not press Button1"
  wait_for 20 box_of "$first" || fail "no box after the accessibility press once the first box was gone"
  [ "$(udp_sent)" = $((sent + 2)) ] || fail "$(($(udp_sent) - sent)) probes sent for two checks"
  press_ok "$(box_of "$first")"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "PASS ($case_name)"
