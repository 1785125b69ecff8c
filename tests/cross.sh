#!/usr/bin/env bash
# Builds clockface for another architecture and runs the native test suite
# against it under qemu: the frame, reading, model, fault and live tests.
#
# usage: tests/cross.sh [ARCH]
#
#   ARCH        a Debian architecture name: arm64 (the default), armhf,
#               riscv64, ppc64el or s390x
#   -h, --help  print this
#
# It needs the cross compiler g++-TRIPLET and qemu-user; on Debian, for
# arm64: apt-get install g++-aarch64-linux-gnu qemu-user. The program is
# built in build-ARCH/, the native suite in build/ if it is not there yet.
set -euo pipefail

usage() { sed -n '5,13s/^# \{0,1\}//p' "$0"; }
refuse() {
  echo "cross.sh: $1" >&2
  usage >&2
  exit 2
}

arch=
while [ $# -gt 0 ]; do
  case $1 in
  -h | --help) usage; exit 0 ;;
  -*) refuse "unknown option $1" ;;
  *)
    [ -z "$arch" ] || refuse "one ARCH at most, not '$arch' and '$1'"
    arch=$1
    shift
    ;;
  esac
done
arch=${arch:-arm64}

# The GNU triplet, qemu's name for the processor, and readelf's.
case $arch in
arm64) triplet=aarch64-linux-gnu qemu=aarch64 machine=AArch64 ;;
armhf) triplet=arm-linux-gnueabihf qemu=arm machine=ARM ;;
riscv64) triplet=riscv64-linux-gnu qemu=riscv64 machine=RISC-V ;;
ppc64el) triplet=powerpc64le-linux-gnu qemu=ppc64le machine=PowerPC64 ;;
s390x) triplet=s390x-linux-gnu qemu=s390x machine='IBM S/390' ;;
*) refuse "unknown architecture '$arch'" ;;
esac

missing=()
command -v "$triplet-g++" >/dev/null || missing+=("g++-$triplet")
command -v "qemu-$qemu" >/dev/null || missing+=(qemu-user)
if [ ${#missing[@]} -gt 0 ]; then
  echo "cross.sh: missing for $arch: ${missing[*]} (on Debian: apt-get install ${missing[*]})" >&2
  exit 1
fi

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tests=build/tests/clockface_tests
if [ ! -x "$tests" ]; then
  cmake -S . -B build
  cmake --build build --target clockface_tests
fi

cmake -S . -B "build-$arch" -DCMAKE_SYSTEM_NAME=Linux \
  -DCMAKE_SYSTEM_PROCESSOR="$qemu" -DCMAKE_CXX_COMPILER="$triplet-g++" \
  -DBUILD_TESTING=OFF
cmake --build "build-$arch" --target clockface
if ! readelf -h "build-$arch/clockface" | grep -q "Machine: *$machine"; then
  echo "cross.sh: build-$arch/clockface is not built for $machine" >&2
  exit 1
fi

log=build-$arch/tests.log
CLOCKFACE_TEST_PROGRAM=$root/build-$arch/clockface \
  CLOCKFACE_TEST_LAUNCHER="qemu-$qemu -L /usr/$triplet" \
  "$tests" --gtest_brief=1 \
  --gtest_filter='Frame.*:Reading.*:Model.*:Faults.*:Live.*' | tee "$log"
# A filter that matched nothing would pass without a test.
if ! grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$log"; then
  echo "cross.sh: no test ran" >&2
  exit 1
fi
