#!/usr/bin/env bash
# Builds clockface for another architecture of the release and compares
# it under qemu with the native program, on the corpus of the native
# suite's cases (the frame, reading and model tests'), then runs the
# suite's tests of what only its own architecture shows: its live pipe,
# its faults.
#
# usage: tools/cross.sh [ARCH]
#
#   ARCH        an architecture of tools/architectures other than this
#               machine's, by its uname -m or Debian name (default
#               arm64); those below
#   -h, --help  print this
#
# It needs the cross compiler g++-TRIPLET and qemu-user; on Debian, for
# arm64: apt-get install g++-aarch64-linux-gnu qemu-user. The program is
# built in build-DEBIAN/, named by the architecture's Debian name, the
# native suite in build/ if it is not there yet.
set -euo pipefail
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=tools/suite.sh
. "$(dirname "$0")/suite.sh"

# The architectures it takes, from the table.
help_more() {
  local line machine debian
  echo
  echo "ARCH (uname -m, Debian name):"
  while IFS= read -r line; do
    arch_fields "$line" machine debian
    [ "$machine" = "$(uname -m)" ] || echo "  $machine, $debian"
  done < <(architectures)
}

take_operands "$@"
[ ${#operands[@]} -le 1 ] || refuse "one ARCH at most, not ${operands[*]}"
arch=${operands[0]:-arm64}
line=$(architecture "$arch") || refuse "unknown architecture '$arch'"
machine='' triplet='' debian='' qemu='' elf=''
arch_fields "$line" machine triplet debian qemu elf
[ "$machine" != "$(uname -m)" ] || refuse "$machine is this machine's own: the native suite tests it"

require "$triplet-g++:g++-$triplet" "qemu-${qemu%% *}:qemu-user"
native_suite
cd "$root"
make_work ""
echo "[1/3] the corpus, from the native suite"
make_corpus "$work/corpus"
echo "[2/3] the program for $machine, in build-$debian/"
mkdir -p "build-$debian"
toolchain "$machine" "build-$debian/toolchain.cmake"
stoppable cmake -S . -B "build-$debian" \
  -DCMAKE_TOOLCHAIN_FILE="$root/build-$debian/toolchain.cmake" -DBUILD_TESTING=OFF >/dev/null
ticking "the program for $machine" cmake --build "build-$debian" -j "$(nproc)" \
  --target clockface >/dev/null
built_for "build-$debian/clockface" "$elf" ||
  fail "build-$debian/clockface is not built for $elf"
echo "[3/3] the corpus and the tests, under qemu-$qemu"
compare_corpus "$root/build-$debian/clockface" "qemu-$qemu -L /usr/$triplet" "$work/corpus"
log=build-$debian/tests.log
stoppable run_tests "$root/build-$debian/clockface" "qemu-$qemu -L /usr/$triplet" "$log" \
  "$own_architecture_tests"
tests_passed "$machine" "$log"
