# shellcheck shell=bash
# The native suite, and the corpus of its cases, run against a program of
# another build, for the scripts that test one (tools/check_file.sh,
# tools/cross.sh), which source it after tools/lib.sh, which sets $root,
# $script and $work. A program of this machine's architecture runs the
# suite's program tests; the suite's tests of this tree's own build skip
# there. A program of another architecture, under an emulator where each
# start is dear, is compared with the native program on the corpus, and
# runs only the tests of what its own architecture can show.
# shellcheck disable=SC2154

# The suite's tests whose runs of the program, each on bytes of its own,
# make the corpus: the reading table, the worked examples, every byte in
# every place, the generated streams and every way a run ends.
corpus_tests='Frame.*:*Reading.*:*Model.*'
# The tests that a program of another architecture still runs, as they
# show what the corpus cannot: its live pipe under stdbuf, its C
# library's ways with broken streams, and the docs a package installs
# beside it.
# shellcheck disable=SC2034 # read by the scripts that source this
own_architecture_tests='Live.*:Faults.*:Installed.*'

# Runs the native suite $suite against the program "$1", launched by "$2"
# (words; none: run directly), into the log "$3", and its exit status
# into "$3.status"; only the tests that the filter "$4" names, if given.
# It says each test's end as it comes, and a line a minute while a test
# takes long.
run_tests() {
  local status=0
  ticking "the tests" run_suite "$@" || status=$?
  echo "$status" >"$3.status"
}
run_suite() {
  local status=0
  CLOCKFACE_TEST_PROGRAM=$1 CLOCKFACE_TEST_LAUNCHER=$2 "$suite" ${4:+"--gtest_filter=$4"} 2>&1 |
    tee "$3" | grep --line-buffered -E '^\[ +(OK|FAILED) +\] [^ ]+ \(' |
    sed -u 's/^/   /' || status=${PIPESTATUS[0]}
  return "$status"
}

# Says how the log "$2" of the tests of "$1" ended, or fails: a suite that
# ran nothing would pass without a test.
tests_passed() {
  if [ "$(cat "$2.status")" != 0 ]; then
    cat "$2"
    fail "the tests failed for $1"
  fi
  grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$2" || {
    cat "$2"
    fail "no test ran for $1"
  }
  grep -E '^\[  (PASSED  |SKIPPED )\] [0-9]+ tests?' "$2" | sed 's/^/   /'
}

# Sets $suite to the native test suite, building it in build/ if it is
# not there yet.
native_suite() {
  suite=$root/build/tests/clockface_tests
  native_build clockface_tests "$suite" "the tests to run against the programs"
}

# Runs the program "$1", launched by "$2" (words; none: run directly), on
# each case of the folder "$3", writing into the folder "$4", for each
# case NAME, what it wrote to standard output (NAME.out) and to standard
# error (NAME.err), and its exit status (NAME.status).
corpus_runs() {
  local case name status launcher
  read -r -a launcher <<<"$2"
  for case in "$3"/*; do
    name=${case##*/}
    status=0
    "${launcher[@]}" "$1" <"$case" >"$4/$name.out" 2>"$4/$name.err" || status=$?
    echo "$status" >"$4/$name.status"
  done
}

# Makes the corpus in the new folder "$1": the cases that the suite's
# corpus_tests run, in cases/, as they pass against the native program,
# and what that program does with each, in native/.
make_corpus() {
  local log=$1/suite.log count
  mkdir "$1" "$1/cases" "$1/native"
  if ! CLOCKFACE_CORPUS=$1/cases stoppable "$suite" "--gtest_filter=$corpus_tests" >"$log" 2>&1; then
    cat "$log"
    fail "the corpus's tests failed against the native program"
  fi
  count=$(find "$1/cases" -type f | wc -l)
  [ "$count" -gt 0 ] || { cat "$log"; fail "the corpus's tests kept no case"; }
  corpus_runs "$(dirname "$suite")/../clockface" "" "$1/cases" "$1/native"
  echo "   the corpus: $count cases of the suite's, as the native program runs them"
}

# Compares the program "$1", launched by "$2" (words), with the native
# program on the corpus in the folder "$3", which make_corpus made: what
# it writes to each stream and its exit status, byte for byte. Fails,
# naming the cases that differ and showing the first.
compare_corpus() {
  local got=$work/corpus-got differ first
  mkdir "$got"
  corpus_runs "$1" "$2" "$3/cases" "$got"
  if ! differ=$(diff -rq "$3/native" "$got"); then
    mapfile -t differ < <(sed -n 's|^Files .*/native/\([^ ]*\)\.[a-z]* and .*|\1|p' <<<"$differ" | sort -u)
    first=${differ[0]:-}
    echo "   $1 differs from the native program on ${#differ[@]} cases: ${differ[*]}"
    if [ -n "$first" ]; then
      echo "   the first, $first: status $(cat "$got/$first.status"), native $(cat "$3/native/$first.status")"
      cmp "$3/native/$first.out" "$got/$first.out" | sed 's/^/   /' || true
      cmp "$3/native/$first.err" "$got/$first.err" | sed 's/^/   /' || true
    fi
    fail "$1 does not do what the native program does"
  fi
  echo "   the corpus: $(find "$3/cases" -type f | wc -l) cases, each as the native program"
}
