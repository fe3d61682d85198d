#!/usr/bin/env bash
# make bench: every performance figure of the project in one table, each
# beside its goal. Wall-clock speeds drift with the machine's load; the
# deterministic figures are the host instructions, the points, the emulator's
# cycles and the sizes.
#   tools/bench.sh            (after a host and an rp2040 build)
set -euo pipefail
cd "$(dirname "$0")/.."
sim=build/host/counter-sim
bench=build/host/bench-resolution
elf=build/rp2040/firmware.elf
rows=()
row() { rows+=("$(printf '%-44s %-26s %s' "$1" "$2" "$3")"); }
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

# Resolution against the least-squares bound, points per sub-interval.
if [[ -x $bench ]]; then
  res=$($bench)
  for gate in 0.1 1.0 10.0; do
    line=$(awk -v g="$gate" '$1 == g && NF >= 12' <<<"$res")
    if [[ -n $line ]]; then
      read -r _ _ _ sd bound ratio unc _ _ _ pts _ <<<"$line"
      row "resolution ${gate} s gate (sd / bound)" "$ratio $unc" "1 = the bound ($bound Hz; sd $sd Hz)"
      row "points per sub-interval, ${gate} s gate" "$pts" "1 (a point in every sub-interval)"
    fi
  done
else
  row "resolution" "skipped" "$bench not built"
fi

# Virtual board speed, median of three 20 s runs.
speed() {
  "$sim" --signal "$1" --seconds 20 --speed 2>&1 >/dev/null | sed -nE 's/^speed: ([0-9.e+-]+) .*/\1/p'
}
for f in 1e3 10e6; do
  row "virtual board, $f Hz (sim s / wall s)" "$(median3 "$(speed $f)" "$(speed $f)" "$(speed $f)")" ">= 20 (median of 3)"
done
# The reference mode (every shortcut off, the PIO stepped tick by tick): one 3 s run each.
for f in 1e3 10e6; do
  ref=$("$sim" --signal "$f" --seconds 3 --no-shortcuts --speed 2>&1 >/dev/null | sed -nE 's/^speed: ([0-9.e+-]+) .*/\1/p')
  row "reference mode, $f Hz (sim s / wall s)" "$ref" "(figure only)"
done

# Host instructions (callgrind), the deterministic twin of the speeds: the
# first 2.2 s (start-up) and one simulated second of steady state (6.2 s
# less 5.2 s: the second before 3.2 s still holds the display's change from
# the start screen to the first result, at 2.28 s with a 10 MHz input, about
# 12 M more). Six runs in parallel, a few minutes.
if command -v valgrind >/dev/null; then
  tmp=$(mktemp -d)
  for f in 1e3 10e6; do
    for s in 2.2 5.2 6.2; do
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$sim" --signal "$f" --seconds "$s" \
        >/dev/null 2>"$tmp/$f-$s" &
    done
  done
  wait
  refs() { sed -nE 's/.*Collected : ([0-9]+).*/\1/p' "$tmp/$1-$2"; }
  giga() { awk -v n="$1" 'BEGIN { printf "%.3f G", n / 1e9 }'; }
  row "host instructions, 10e6 Hz start-up (2.2 s)" "$(giga "$(refs 10e6 2.2)")" "<= 2 G"
  row "host instructions per sim s, 10e6 Hz" "$(giga $(( $(refs 10e6 6.2) - $(refs 10e6 5.2) )))" "<= 0.300 G (steady state)"
  row "host instructions, 1e3 Hz start-up (2.2 s)" "$(giga "$(refs 1e3 2.2)")" "(figure only)"
  row "host instructions per sim s, 1e3 Hz" "$(giga $(( $(refs 1e3 6.2) - $(refs 1e3 5.2) )))" "(figure only)"
  rm -rf "$tmp"
else
  row "host instructions" "skipped" "needs valgrind (callgrind)"
fi

# The sub-interval interrupt and the emulator's speed.
if command -v node >/dev/null && [[ -d emu/node_modules && -f $elf ]]; then
  out=$(cd emu && ./counter-emu --signal 100e3 --seconds 3 --isr-cycles)
  isr=$(grep '^ISR PWM_IRQ_WRAP_IRQHandler' <<<"$out")
  sub=$(sed -nE 's/^ISR sub-interval=([0-9.]+) .*/\1/p' <<<"$out")
  med=$(sed -nE 's/.* median=([0-9.]+) .*/\1/p' <<<"$isr")
  max=$(sed -nE 's/.* max=([0-9.]+) .*/\1/p' <<<"$isr")
  share() { awk -v c="$1" -v s="$sub" 'BEGIN { printf "%.3f", c / s }'; }
  row "interrupt median, entry+exit (cycles)" "$med of $sub = $(share "$med")" "<= 0.20 (stretch 0.15)"
  row "interrupt max, entry+exit (cycles)" "$max of $sub = $(share "$max")" "<= 0.25"
  kinds=$(grep '^ISR max by entry:' <<<"$out")
  for kind in point-only with-1ms-tick with-key-sample; do
    c=$(sed -nE "s/.* ${kind}=([0-9]+) .*/\1/p" <<<"$kinds")
    goal="<= 0.25"
    [[ $kind == with-key-sample ]] && goal="(figure only: the scan's 1 us wait, every 10 ms)"
    [[ -n $c ]] && row "  max of entries $kind" "$c of $sub = $(share "$c")" "$goal"
  done
  row "interrupt flash accesses (handler mode)" "$(sed -nE 's/^ISR flash-accesses=([0-9]+)/\1/p' <<<"$out")" "0"
  row "emulator speed (sim s / wall s)" "$(sed -nE 's/^SPEED ([0-9.]+) .*/\1/p' <<<"$out")" "(figure only)"
else
  row "interrupt cycles, emulator speed" "skipped" "needs Node, emu/node_modules (npm ci) and $elf"
fi

# Image size.
if [[ -f $elf ]] && command -v arm-none-eabi-size >/dev/null; then
  size=$(cmake -DELF=$elf -DSIZE_TOOL=arm-none-eabi-size -P hw/rp2040/size_report.cmake 2>&1 | grep 'firmware.elf:')
  row "image flash (bytes)" "$(sed -nE 's/.* flash ([0-9]+) B.*/\1/p' <<<"$size")" "<= 2 MiB"
  row "image RAM (bytes)" "$(sed -nE 's/.* RAM ([0-9]+) B.*/\1/p' <<<"$size")" "<= 264 KiB less the stack"
else
  row "image size" "skipped" "no $elf"
fi

printf '%-44s %-26s %s\n' "figure" "measured" "goal"
printf '%s\n' "${rows[@]}"
