#!/usr/bin/env bash
# Prints, per scenario, the digests of every register access the firmware
# makes on the virtual board (address, value, virtual instant), once with
# every poll of a wait made and once with the polls skipped that cannot read
# anything else. A change of the models or of the register layer that must
# not alter what the firmware sees keeps these lines; compare before/after
# with diff.
#   tools/access-digests.sh [counter-sim]
set -euo pipefail
cd "$(dirname "$0")/.."
sim=${1:-build/host/counter-sim}

scenarios=(
  "10MHz|--signal 10e6 --seconds 4 --at 2.6:signal:12e6"
  "1kHz|--signal 1e3 --seconds 4"
  "50MHz-turbo|--signal 50e6 --turbo --seconds 4"
  "prescaler-switch|--signal 1e6 --seconds 4 --at 2.5:signal:30e6"
  "ext-ref|--signal 10e6 --seconds 4 --at 2.5:ext-ref:on"
  "no-signal|--signal 0 --seconds 4"
  "no-tdc|--signal 10e6 --no-tdc --seconds 3"
  "noise-20x|--signal 10e6 --jitter-ps 20 --lcd-cols 20 --seconds 4 --pot 3000"
  "serial|--signal 10e6 --seconds 4 --at 2.5:serial:?\\r"
)
for entry in "${scenarios[@]}"; do
  name=${entry%%|*}
  args=${entry#*|}
  # shellcheck disable=SC2086
  plain=$(SIM_WAIT_SKIP=0 "$sim" $args --digest 2>&1 >/dev/null | grep '^digest:')
  # shellcheck disable=SC2086
  skip=$("$sim" $args --digest 2>&1 >/dev/null | grep '^digest:')
  p_all=$(sed -E 's/.* all=([0-9a-f]+).*/\1/' <<<"$plain")
  p_waits=$(sed -E 's/.* waits=([0-9a-f]+).*/\1/' <<<"$plain")
  s_waits=$(sed -E 's/.* waits=([0-9a-f]+).*/\1/' <<<"$skip")
  same=$([[ "$p_waits" == "$s_waits" ]] && echo same || echo DIFFERENT)
  echo "$name all=$p_all waits=$p_waits skipped=$s_waits ($same)"
done
