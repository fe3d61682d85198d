#!/usr/bin/env bash
# Writes the standard transcripts of the virtual board and the emulator into
# DIR, one file per scenario, so that a change that must not alter what a user
# sees can be checked with `diff -r before/ after/`.
#   tools/transcripts.sh DIR [--no-emu]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: tools/transcripts.sh DIR [--no-emu]}
mkdir -p "$out"
sim=build/host/counter-sim
emu=emu/counter-emu

declare -A scenarios=(
  [10MHz]="--signal 10e6 --seconds 6 --at 4.2:signal:12e6 --trace lcd --trace results --state"
  [1kHz]="--signal 1e3 --seconds 6 --trace lcd --trace results --state"
  [50MHz-turbo]="--signal 50e6 --turbo --seconds 6 --trace lcd --trace results --state"
  [ext-ref]="--signal 10e6 --seconds 7 --at 3.5:ext-ref:on --trace lcd --trace results --state"
  [no-signal]="--signal 0 --seconds 6 --trace lcd --state"
  [noise-20x]="--signal 10e6 --jitter-ps 20 --lcd-cols 20 --seconds 8 --trace lcd --pot 3000"
)
for name in "${!scenarios[@]}"; do
  # shellcheck disable=SC2086
  "$sim" ${scenarios[$name]} > "$out/sim-$name.txt" 2>&1 || echo "exit $?" >> "$out/sim-$name.txt"
done

if [[ "${2:-}" != "--no-emu" ]]; then
  declare -A emu_scenarios=(
    [100kHz]="--signal 100e3 --seconds 3"
    [ext-ref]="--signal 10e6 --seconds 4 --at 2.5:ext-ref:on"
  )
  for name in "${!emu_scenarios[@]}"; do
    # shellcheck disable=SC2086
    "$emu" ${emu_scenarios[$name]} > "$out/emu-$name.txt" 2>&1 || echo "exit $?" >> "$out/emu-$name.txt"
  done
fi
echo "transcripts in $out"
