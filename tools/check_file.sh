#!/usr/bin/env bash
# Checks one file of a release, or every file of one kind at once, as the
# kind's packaging/KIND/kind.sh says: a step of tools/release_check.sh,
# which runs one for each file of the release, side by side.
#
# usage: tools/check_file.sh FACTS KIND [MACHINE]
#
#   FACTS       the check's facts, a NAME=value a line: the release's
#               directory (dir), its version, contact and url, whether it
#               is a draft (draft: yes or no), its unpacked source
#               archive (source), the suite to run (suite), the corpus
#               that tools/suite.sh's make_corpus made (corpus) and where
#               apt's package cache is (apt_cache)
#   KIND        a kind of packaging/kinds
#   MACHINE     the machine of the line of tools/architectures that the
#               file is for, none for a kind made once a release; "all"
#               checks every file of the kind in one run
#   -h, --help  print this
set -euo pipefail
export LC_ALL=C
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=tools/suite.sh
. "$(dirname "$0")/suite.sh"

take_operands "$@"
if [ ${#operands[@]} -lt 2 ] || [ ${#operands[@]} -gt 3 ]; then
  refuse "FACTS, KIND and at most a MACHINE are needed"
fi
facts=${operands[0]}
kind=${operands[1]}
machine=${operands[2]:-}
[ -f "$facts" ] || refuse "no facts at $facts"
kind_lines "$kind" >/dev/null || refuse "unknown kind '$kind'"
fact() { sed -n "s/^$1=//p" "$facts"; }
# What a kind's check_file and check_files read, as
# packaging/contract.sh says: the facts, and the helpers below.
# shellcheck disable=SC2034 # for the kinds
dir=$(fact dir)
version=$(fact version)
# shellcheck disable=SC2034
contact=$(fact contact)
url=$(fact url)
# shellcheck disable=SC2034
draft=$(fact draft)
source=$(fact source)
suite=$(fact suite)
corpus=$(fact corpus)
# shellcheck disable=SC2034 # for apt_cached, in the kinds
apt_cache=$(fact apt_cache)
# shellcheck disable=SC2034
releases=${url%/}/releases
make_work ""

# The launcher of a program for the line "$1" of tools/architectures: none
# on this machine's own, else qemu-user with its options.
launcher() {
  local machine qemu
  arch_fields "$1" machine qemu
  [ "$machine" = "$(uname -m)" ] || echo "qemu-$qemu"
}

# Tests the program "$1", launched by "$2" (words; none: run directly),
# and says how it did: on this machine's architecture, with the suite's
# program tests; on another, by comparing it with the native program on
# the corpus, then with the tests of what only its own architecture can
# show.
program_tests() {
  if [ -z "$2" ]; then
    stoppable run_tests "$1" "" "$work/tests.log"
  else
    compare_corpus "$1" "$2" "$corpus"
    stoppable run_tests "$1" "$2" "$work/tests.log" "$own_architecture_tests"
  fi
  tests_passed "$1" "$work/tests.log"
}

# Prints what the source's build installs under /usr with the license
# kept apart, as some distributions keep it: the build's own
# list, each path without its leading slash, sorted.
layout_files() {
  if [ ! -f "$work/layout/installed-files" ]; then
    stoppable cmake -S "$source" -B "$work/layout" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr \
      -DCLOCKFACE_INSTALL_LICENSEDIR=share/licenses/clockface >"$work/layout.log" 2>&1 ||
      { cat "$work/layout.log"; fail "the source archive does not configure"; }
  fi
  sed 's|^/||; t; s|^|usr/|' "$work/layout/installed-files" | sort
}

# The files of the kind, as the release's CONTENTS names them: all of
# them, or those of the machine, the first of which is checked.
files=()
line=
while IFS='|' read -r _ name recorded; do
  if [ "$machine" != all ]; then
    arch_fields "$recorded" named=machine
    [ "$named" = "$machine" ] || continue
    line=$recorded
  fi
  files+=("$name")
done < <(contents_files "$dir" "$kind")
[ ${#files[@]} -gt 0 ] || fail "$dir holds no file of the kind $kind${machine:+ for $machine}"
if [ "$machine" = all ]; then
  stoppable in_kind "$kind" check_files "${files[@]/#/$dir/}"
  exit
fi
stoppable in_kind "$kind" check_file "$dir/${files[0]}" "$line"
