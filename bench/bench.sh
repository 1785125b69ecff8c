#!/usr/bin/env bash
# Benchmark: clockface through a pipe, side by side with cat copying the
# same output through the same pipe, and, where valgrind is present, the
# instructions clockface spends per record, against their budget. The
# suite's instruction tests hold the program to its counts.
#
# usage: bench/bench.sh [-n RECORDS] [--smoke] [--no-callgrind] [--no-timing]
#                       [PROGRAM]
#
#   -n RECORDS      records to time, a whole number from 1 to 10000000
#                   (default 2000000, or 2000 with --smoke)
#   --smoke         one timed run and a small instruction count, to show
#                   that the benchmark works; -n still sets the records
#   --no-callgrind  leave out the instruction count
#   --no-timing     leave out the timed runs: the instruction count alone
#   -h, --help      print this
#
# PROGRAM defaults to build/clockface, which is built first if missing.
set -euo pipefail

# shellcheck source=tools/lib.sh
. "$(dirname "$0")/../tools/lib.sh"

records=
runs=5
callgrind_records=50000
# The most instructions a record may cost a Release build.
budget=2450
smoke=false
callgrind=true
timing=true
program=
while [ $# -gt 0 ]; do
  case $1 in
  -n)
    check_value -n "a number of records" "${@:2:1}"
    if ! [[ $2 =~ ^[1-9][0-9]{0,7}$ ]] || [ "$2" -gt 10000000 ]; then
      refuse "-n takes a whole number from 1 to 10000000, not '$2'"
    fi
    records=$2
    shift 2
    ;;
  --smoke) smoke=true; shift ;;
  --no-callgrind) callgrind=false; shift ;;
  --no-timing) timing=false; shift ;;
  -h | --help) help ;;
  -*) refuse "unknown option $1" ;;
  *) one_operand program PROGRAM "$1"; shift ;;
  esac
done
if $smoke; then
  records=${records:-2000}
  runs=1
  callgrind_records=200
fi
records=${records:-2000000}

if [ -z "$program" ]; then
  program=$root/build/clockface
  native_build clockface "$program" "the program" >&2
fi
[ -x "$program" ] || refuse "no program to run at $program"

# Its files, in a work directory that goes however it ends.
make_work ""

# Records of random valid times, the same for every run.
make_records() {
  awk -v n="$1" 'BEGIN {
    srand(20261216)
    for (i = 0; i < n; i++)
      printf "%02d:%02d\n", int(rand() * 24), int(rand() * 60)
  }'
}
# Fails unless the output in "$1" is that of "$2" records, each drawn.
check_output() {
  local bytes want=$(($2 * 212 + 4))
  bytes=$(wc -c <"$1")
  if [ "$bytes" -ne "$want" ]; then
    echo "bench.sh: expected $want bytes of output, got $bytes" >&2
    exit 1
  fi
}

if $timing; then
  stoppable make_records "$records" >"$work/in"
  stoppable "$program" <"$work/in" >"$work/out" || true
  check_output "$work/out" "$records"
  out_bytes=$(wc -c <"$work/out")

  now() { date +%s%N; }

  # Sets $best to the best of $runs wall times, in nanoseconds, of the
  # pipeline "$@" | cat.
  timed() { "$@" | cat >/dev/null; }
  best_of() {
    local start end t
    best=
    for _ in $(seq "$runs"); do
      start=$(now)
      stoppable timed "$@"
      end=$(now)
      t=$((end - start))
      if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
  }

  run_program() { "$program" <"$work/in" || true; }
  run_cat() { cat "$work/out"; }

  best_of run_program
  t_program=$best
  best_of run_cat
  t_cat=$best

  awk -v n="$records" -v bytes="$out_bytes" -v tp="$t_program" -v tc="$t_cat" \
    -v runs="$runs" 'BEGIN {
    sp = tp / 1e9; sc = tc / 1e9
    if (sp <= 0) sp = 1e-9
    if (sc <= 0) sc = 1e-9
    printf "records: %d, output: %.1f MB, best of %d runs, each through a pipe into cat\n", n, bytes / 1e6, runs
    printf "%-10s %10s %16s %10s\n", "", "seconds", "records/s", "MB/s"
    printf "%-10s %10.3f %16.0f %10.1f\n", "clockface", sp, n / sp, bytes / 1e6 / sp
    printf "%-10s %10.3f %16.0f %10.1f\n", "cat", sc, n / sc, bytes / 1e6 / sc
    printf "ratio clockface / cat: %.2f\n", sp / sc
  }'
fi

if $callgrind && command -v valgrind >/dev/null; then
  # Instructions counted, not timed: the same for the same binary and input.
  # The count for an empty input is taken off, leaving the cost of records.
  # Each run's output goes to "$1.out".
  instructions() {
    { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" \
      <"$1" 2>&1 >"$1.out" || true; } |
      sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  }
  stoppable make_records "$callgrind_records" >"$work/cg-in"
  : >"$work/empty"
  make_records 1 >"$work/one"
  for input in cg-in empty one; do
    stoppable instructions "$work/$input" >"$work/$input.count"
  done
  check_output "$work/cg-in.out" "$callgrind_records"
  full=$(cat "$work/cg-in.count")
  base=$(cat "$work/empty.count")
  one=$(cat "$work/one.count")
  if [ -z "$full" ] || [ -z "$base" ] || [ -z "$one" ]; then
    echo "bench.sh: callgrind gave no count" >&2
    exit 1
  fi
  awk -v f="$full" -v b="$base" -v n="$callgrind_records" -v budget="$budget" 'BEGIN {
    printf "instructions per record (callgrind, %d records): %.0f (budget: at most %d)\n", n, (f - b) / n, budget
  }'
  # The whole run of one record, start-up included: for a dynamic program
  # most of it is the dynamic loader's work, which a static one skips.
  linked=
  if command -v readelf >/dev/null; then
    linked=" (static program)"
    static_program "$program" || linked=" (dynamic program)"
  fi
  echo "instructions for a whole run of one record$linked: $one"
else
  echo "instructions per record: not measured (valgrind not used)"
fi
