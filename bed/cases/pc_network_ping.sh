#!/usr/bin/env bash
# The ping and cable tests of the network module on the PC's adapters: the
# rtl8139 moves into a network namespace of the guest with the echo-server
# model listening there, so the e1000's echoes reach a peer on the QEMU hub
# and nothing else. The ping passes while both links are up and fails with
# 609612 once the monitor's set_link takes the peer's link down; the cable
# check still passes then, and fails with 609617 when the e1000's own link
# goes down. The e1000's device reads as the self-test check wants it:
# driver bound, no error state.
. "$(dirname "$0")/../lib.sh"
netmodprobe="$build/bed/bin/vsl_netmodprobe"

in_guest_start pc-net 150 <<GUEST
iface() {
  for dev in /sys/class/net/*/device; do
    if [ "\$(basename "\$(readlink "\$dev/driver")")" = "\$1" ]; then basename "\$(dirname "\$dev")"; fi
  done
}
own=\$(iface e1000)
peer=\$(iface 8139cp)
[ -n "\$own" ] && [ -n "\$peer" ] || { echo "adapters missing: e1000=\$own 8139cp=\$peer"; exit 1; }
ip netns add peer
ip link set "\$peer" netns peer
ip netns exec peer ip link set lo up
ip netns exec peer ip addr add 10.99.0.2/24 dev "\$peer"
ip netns exec peer ip link set "\$peer" up
ip addr add 10.99.0.1/24 dev "\$own"
ip link set "\$own" up
ip netns exec peer "$netmodprobe" --echo 10.99.0.2 &
# The peer answers once both links are up and the model listens.
for i in \$(seq 1 60); do
  timeout 2 bash -c 'exec 3<>/dev/tcp/10.99.0.2/65213' 2> /dev/null && { echo "peer reachable"; break; }
  sleep 0.5
done
"$netmodprobe" /run/bed 10.99.0.2
kill \$!
GUEST
for step in "peerdown nic1" "linkdown nic0"; do
  set -- $step
  if asked "$1"; then
    monitor "set_link $2 off"
    answer "$1"
  else
    fail "the guest never got to $1"
  fi
done
in_guest_end
expect_status 0
expect '^peer reachable$'
expect '^adapter [^ ]+ ip=10\.99\.0\.1$'
expect '^device [^ ]+ problem 0$'
expect '^up ping passed 0$'
expect '^up cable passed 0$'
expect '^peerdown ping failed 609612$'
expect '^peerdown cable passed 0$'
expect '^linkdown cable failed 609617$'
finish
