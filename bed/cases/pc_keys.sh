#!/usr/bin/env bash
# Keys sent from QEMU's monitor to the PC's PS/2 keyboard reach the input
# module's full keyboard test through the guest's kernel and evdev: Enter
# closes its parameters dialog, and each key sent is counted in its
# keyboard window (pressed and released: 2) with its scan code's extended
# flag; keys not sent stay at 0, and FAIL ends the test with Key Failure.
. "$(dirname "$0")/../lib.sh"
keyprobe="$build/bed/bin/vsl_keyprobe"

in_guest_start pc-input 240 <<GUEST
VSLDIAG_DEBUG_OUTPUT=stderr "$keyprobe" /run/bed
GUEST
# Enter until the dialog has gone (its keyboard focus comes a little after
# the window).
if asked dialog; then
  for i in $(seq 40); do
    monitor "sendkey ret"
    for j in $(seq 10); do [ -e "$(guest_run)/share/ask.keys" ] && break 2; sleep 0.2; done
  done
  answer dialog
else
  fail "the parameters dialog never opened"
fi
if asked keys; then
  sleep 1
  for key in a s f1 esc tab ctrl_r up kp_enter; do
    monitor "sendkey $key"
    sleep 0.3
  done
  sleep 1
  answer keys
else
  fail "the keyboard window never opened"
fi
in_guest_end
expect_status 0
expect '^key A 0 2$'
expect '^key S 0 2$'
expect '^key F1 0 2$'
expect '^key Esc 0 2$'
expect '^key Tab 0 2$'
expect '^key Ctrl 1 2$'
expect '^key Up 1 2$'
expect '^key Enter 1 2$'
expect '^key D 0 0$'
expect '^result 5$'
finish
