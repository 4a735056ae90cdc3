#!/usr/bin/env bash
# Installs the pinned LiveKit Node SDK (npm ci) and runs the two-peer test against the dev server,
# then the tests of the app's room client (the build's livekit_app_peer) with an SDK peer, in clear and
# end-to-end encrypted, hearing whoever comes into its call, of the app's camera in simulcast layers,
# and of a room of six (five SDK peers, each a process of its own).
# The peers and the dev server run in a network namespace of their own whose only addresses are
# in 127.0.0.0/8 (the SDK's WebRTC engine gathers no candidates on a loopback device, so a veth
# pair carries 127.0.0.2): no media packet is addressed to any other address of the machine.
# The tests run without CAP_SYS_NICE, as an ordinary user's programs do: run as root, the SDK's video
# encoder threads would otherwise take real-time priority and, on a machine with two cores, leave the
# app, its sound server and the room server almost no time (seconds-long stalls, subscriptions and
# pings timing out).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
cd "$here"
npm ci --prefer-offline --no-audit --no-fund --loglevel=error
userns=()
if [ "$(id -u)" -ne 0 ]; then userns=(-r); fi
exec unshare "${userns[@]}" -n sh -c '
  set -e
  ip link set lo up
  ip link add lk-peer0 type veth peer name lk-peer1
  ip addr add 127.0.0.2/8 dev lk-peer0
  ip link set lk-peer1 up
  ip link set lk-peer0 up
  cd "$1" && exec setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice node --test --test-concurrency=1 "$2/peer.test.mjs" "$2/app_peer.test.mjs" "$2/app_peer_e2ee.test.mjs" "$2/app_peer_arrivals.test.mjs" "$2/app_simulcast.test.mjs" "$2/six_room.test.mjs"
' sh "$root" "$here"
