# shellcheck shell=bash
# The native suite run against a program of another build, for the
# scripts that test one (tools/release_check.sh, tools/cross.sh), which
# source it after tools/lib.sh, which sets $root and $script.
# shellcheck disable=SC2154

# The native suite's tests that hold for a program of another
# architecture: those of the program alone.
program_tests='Frame.*:Reading.*:Records/Reading.*:Model.*:Seeds/Model.*:Faults.*:Live.*:Performance.Writes*'
# Those for a package's program, whose architecture's static program has
# run the model test.
# shellcheck disable=SC2034 # for the scripts that source this
package_tests=${program_tests/Model.\*:Seeds\/Model.\*:/}

# Runs the native suite $suite's tests "$3" against the program "$1",
# launched by "$2" (words; none: run directly), into the log "$4", and
# its exit status into "$4.status".
run_tests() {
  local status=0
  CLOCKFACE_TEST_PROGRAM=$1 CLOCKFACE_TEST_LAUNCHER=$2 \
    "$suite" --gtest_brief=1 --gtest_filter="$3" >"$4" 2>&1 || status=$?
  echo "$status" >"$4.status"
}

# Says how the log "$2" of the tests of "$1" ended, or fails: a filter
# that matched nothing would pass without a test.
tests_passed() {
  if [ "$(cat "$2.status")" != 0 ]; then
    cat "$2"
    fail "the tests failed for $1"
  fi
  grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$2" || {
    cat "$2"
    fail "no test ran for $1"
  }
  grep -E '^\[  (PASSED|SKIPPED) ' "$2" | sed 's/^/   /'
}

# Sets $suite to the native test suite, building it in build/ if it is
# not there yet.
native_suite() {
  suite=$root/build/tests/clockface_tests
  native_build clockface_tests "$suite" "the tests to run against the programs"
}
