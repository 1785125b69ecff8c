# shellcheck shell=bash
# The native suite run against a program of another build, for the
# scripts that test one (tools/check_file.sh, tools/cross.sh), which
# source it after tools/lib.sh, which sets $root and $script. The suite's
# tests of this tree's own build skip there; those of the program run.
# shellcheck disable=SC2154

# Runs the native suite $suite against the program "$1", launched by "$2"
# (words; none: run directly), into the log "$3", and its exit status
# into "$3.status". It says each test's end as it comes, and a line a
# minute while a test takes long.
run_tests() {
  local status=0
  ticking "the tests" run_suite "$@" || status=$?
  echo "$status" >"$3.status"
}
run_suite() {
  local status=0
  CLOCKFACE_TEST_PROGRAM=$1 CLOCKFACE_TEST_LAUNCHER=$2 "$suite" 2>&1 |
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
