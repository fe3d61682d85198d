#!/usr/bin/env bash
# Prints, per scenario, the digests of every register access the firmware
# makes on the virtual board (address, value, virtual instant), once with
# every poll of a wait made and once with the polls skipped that cannot read
# anything else. A change of the models or of the register layer that must
# not alter what the firmware sees keeps these lines; compare before/after
# with diff.
#
# --reference also runs each scenario in the reference mode (--no-shortcuts)
# and requires the same accesses, values and instants as both runs above
# (its `all` against the run with every poll, its `waits` against the
# skipping run), the same stdout with --trace results as the skipping run,
# no shortcut taken by it, and every kind of shortcut taken somewhere in the
# runs with shortcuts, so that the comparison covers each. Exits 1 when one
# of these fails (the ctest sim.reference_mode).
#   tools/access-digests.sh [--reference] [counter-sim]
# The runs go in parallel, JOBS at a time (default: the processors).
set -euo pipefail
reference=false
if [[ ${1:-} == --reference ]]; then
  reference=true
  shift
fi
sim=${1:-build/host/counter-sim}
[[ $sim == /* ]] || sim=$PWD/$sim
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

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
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# run NAME KIND ARGS...: stdout to $tmp/NAME.KIND.out, stderr to .err; the
# exit status to .rc (a run the model stops prints ERROR and exits 2, which
# the comparison of the outputs covers).
run() {
  local name=$1 kind=$2
  shift 2
  local rc=0
  "$@" >"$tmp/$name.$kind.out" 2>"$tmp/$name.$kind.err" || rc=$?
  echo "$rc" >"$tmp/$name.$kind.rc"
}
start() {
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run "$@" &
}

traces=()
$reference && traces=(--trace results)
for entry in "${scenarios[@]}"; do
  name=${entry%%|*}
  read -r -a args <<<"${entry#*|}"
  $reference && start "$name" reference "$sim" "${args[@]}" --digest --no-shortcuts "${traces[@]}"
  start "$name" plain env SIM_WAIT_SKIP=0 "$sim" "${args[@]}" --digest "${traces[@]}"
  start "$name" skip "$sim" "${args[@]}" --digest "${traces[@]}"
done
wait

field() { sed -nE "s/^digest: .*\\<$2=([0-9a-f]+).*/\\1/p" "$tmp/$1.err"; }
failed=()
declare -A taken=()
for entry in "${scenarios[@]}"; do
  name=${entry%%|*}
  p_all=$(field "$name.plain" all)
  p_waits=$(field "$name.plain" waits)
  s_waits=$(field "$name.skip" waits)
  same=$([[ "$p_waits" == "$s_waits" ]] && echo same || echo DIFFERENT)
  line="$name all=$p_all waits=$p_waits skipped=$s_waits ($same)"
  if $reference; then
    why=()
    [[ -n $p_all && -n $s_waits ]] || why+=("no digest")
    [[ $same == same ]] || why+=("skipped polls")
    [[ $(field "$name.reference" all) == "$p_all" ]] || why+=("all")
    [[ $(field "$name.reference" waits) == "$s_waits" ]] || why+=("waits")
    cmp -s "$tmp/$name.reference.out" "$tmp/$name.skip.out" || why+=("stdout")
    [[ $(cat "$tmp/$name.reference.rc") == "$(cat "$tmp/$name.skip.rc")" ]] || why+=("exit status")
    shortcuts=$(sed -n 's/^shortcuts: //p' "$tmp/$name.reference.err")
    [[ -n $shortcuts && ! $shortcuts =~ =[1-9] ]] || why+=("shortcuts taken: $shortcuts")
    # shellcheck disable=SC2013  # the words are the kind=count pairs
    for count in $(sed -n 's/^shortcuts: //p' "$tmp/$name.skip.err" "$tmp/$name.plain.err"); do
      taken[${count%%=*}]=$((${taken[${count%%=*}]:-0} + ${count#*=}))
    done
    if ((${#why[@]} == 0)); then
      line+=" reference=same"
    else
      line+=" reference=DIFFERENT (${why[*]})"
      failed+=("$name")
    fi
  fi
  echo "$line"
done
if $reference; then
  summary=()
  for kind in $(printf '%s\n' "${!taken[@]}" | sort); do
    summary+=("$kind=${taken[$kind]}")
    ((taken[$kind] > 0)) || failed+=("no scenario takes the $kind shortcuts")
  done
  ((${#summary[@]} > 0)) || failed+=("no shortcut counts")
  echo "shortcuts taken with shortcuts on: ${summary[*]}; in the reference mode: none"
  if ((${#failed[@]} > 0)); then
    printf 'FAILED: %s\n' "${failed[@]}" >&2
    exit 1
  fi
fi
