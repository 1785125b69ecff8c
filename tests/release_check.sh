#!/usr/bin/env bash
# Checks a release that tools/release.sh made: its checksums, that it holds
# what it should and nothing else, and every program in it on its own
# architecture. Each static program runs the frame, reading, model, fault
# and live tests under qemu-user with no sysroot (natively for x86_64);
# each package passes lintian, and its program, unpacked, runs the same
# tests under qemu with its architecture's C library.
#
# usage: tests/release_check.sh [DIR]
#
#   DIR         the release (default build/release)
#   -h, --help  print this
#
# It needs qemu-user, dpkg-dev and lintian, and the native suite, which it
# builds in build/ if it is not there yet.
set -euo pipefail
export LC_ALL=C

usage() { sed -n '9,15s/^# \{0,1\}//p' "$0"; }
refuse() {
  echo "release_check.sh: $1" >&2
  usage >&2
  exit 2
}
fail() {
  echo "release_check.sh: $1" >&2
  exit 1
}

dir=
while [ $# -gt 0 ]; do
  case $1 in
  -h | --help) usage; exit 0 ;;
  -*) refuse "unknown option $1" ;;
  *)
    [ -z "$dir" ] || refuse "one DIR at most, not '$dir' and '$1'"
    dir=$1
    shift
    ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${dir:-$root/build/release}
[ -f "$dir/SHA256SUMS" ] || fail "no release in $dir: it has no SHA256SUMS"
dir=$(cd "$dir" && pwd)

for tool in qemu-aarch64 dpkg-deb lintian readelf; do
  command -v "$tool" >/dev/null || fail "$tool is needed (on Debian: apt-get install qemu-user dpkg-dev lintian binutils)"
done

work=
trap '[ -z "$work" ] || rm -rf "$work"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
work=$(mktemp -d)

tests=$root/build/tests/clockface_tests
if [ ! -x "$tests" ]; then
  cmake -S "$root" -B "$root/build" >/dev/null
  cmake --build "$root/build" --target clockface_tests >/dev/null
fi
version=$(sed -n 's/^## \([^ ]*\) (.*)$/\1/p' "$root/CHANGELOG.md" | head -n 1)

# Archive name, qemu's name for the processor (none: run natively), readelf's
# machine, and whether it is static-pie.
statics=(x86_64::X86-64:pie aarch64:aarch64:AArch64:pie armhf:arm:ARM:
  i686:i386:80386:pie riscv64:riscv64:RISC-V: ppc64el:ppc64le:PowerPC64:
  s390x:s390x:'IBM S/390':)
# Debian architecture, qemu's name, and the cross C library's directory.
packages=(amd64:: arm64:aarch64:/usr/aarch64-linux-gnu
  armhf:arm:/usr/arm-linux-gnueabihf)

echo "== checksums and contents"
mkdir "$work/source"
tar -xzf "$dir/clockface-$version.tar.gz" -C "$work/source" --strip-components=1
(cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "a checksum does not match"
want=(SHA256SUMS "clockface-$version.tar.gz")
for s in "${statics[@]}"; do want+=("clockface-$version-${s%%:*}-linux.tar.gz"); done
for p in "${packages[@]}"; do want+=("clockface_${version}_${p%%:*}.deb"); done
diff <(printf '%s\n' "${want[@]}" | sort) <(cd "$dir" && ls -A) ||
  fail "the release does not hold exactly the files above"
diff <(printf '%s\n' "${want[@]:1}" | sort) <(sed 's/^[0-9a-f]\{64\}  //' "$dir/SHA256SUMS") ||
  fail "SHA256SUMS does not cover exactly the other files"

# Runs the native suite's program tests against "$1", launched by "$2".
suite() {
  local program=$1 launcher=$2 log=$work/suite.log
  CLOCKFACE_TEST_PROGRAM=$program CLOCKFACE_TEST_LAUNCHER=$launcher \
    "$tests" --gtest_brief=1 \
    --gtest_filter='Frame.*:Reading.*:Model.*:Faults.*:Live.*' >"$log" 2>&1 || {
    cat "$log"
    fail "the tests failed for $program"
  }
  grep -Eq '^\[  PASSED  \] [1-9][0-9]* tests?\.' "$log" || {
    cat "$log"
    fail "no test ran for $program"
  }
  grep -E '^\[  (PASSED|SKIPPED) ' "$log" | sed 's/^/   /'
}

for s in "${statics[@]}"; do
  IFS=: read -r label qemu machine pie <<<"$s"
  name=clockface-$version-$label-linux
  echo "== $name.tar.gz"
  listed=$(tar -tvzf "$dir/$name.tar.gz" | awk '{print $1, $2, $6}')
  diff <(echo "$listed") - <<EOT || fail "$name.tar.gz holds other files or modes"
drwxr-xr-x 0/0 $name/
-rw-r--r-- 0/0 $name/LICENSE
-rw-r--r-- 0/0 $name/README.md
-rwxr-xr-x 0/0 $name/clockface
-rw-r--r-- 0/0 $name/clockface.1
EOT
  tar -xzf "$dir/$name.tar.gz" -C "$work"
  program=$work/$name/clockface
  for doc in clockface.1:man/clockface.1 LICENSE:LICENSE README.md:README.md; do
    cmp -s "$work/$name/${doc%%:*}" "$work/source/${doc#*:}" ||
      fail "$name: ${doc%%:*} is not the source's"
  done
  readelf -h "$program" | grep -q "Machine:.*$machine" || fail "$name: not built for $machine"
  headers=$(readelf -lW "$program")
  if grep -q 'program interpreter' <<<"$headers" || readelf -dW "$program" | grep -q '(NEEDED)'; then
    fail "$name: the program is not static"
  fi
  type=$(readelf -h "$program" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
  [ "$type" = "$([ -n "$pie" ] && echo DYN || echo EXEC)" ] ||
    fail "$name: a $type program, expected ${pie:+static-}${pie:-plain static}"
  grep -q GNU_RELRO <<<"$headers" || fail "$name: no RELRO"
  readelf -SW "$program" | grep -Eq ' \.(symtab|comment) ' && fail "$name: not stripped"
  echo "   static${pie:+-pie}, $(stat -c %s "$program") bytes"
  suite "$program" "${qemu:+qemu-$qemu}"
  rm -rf "${work:?}/$name"
done

for p in "${packages[@]}"; do
  IFS=: read -r arch qemu sysroot <<<"$p"
  deb=$dir/clockface_${version}_$arch.deb
  echo "== $(basename "$deb")"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: not Architecture: $arch"
  depends=$(dpkg-deb -f "$deb" Depends)
  # What dpkg-shlibdeps found there: the C library, and on armhf also
  # libgcc_s, which has the ARM unwinder.
  [[ $depends =~ ^libc6\ \(\>=\ 2\.[0-9]+\)(,\ [a-z0-9.+-]+\ \(\>=\ [0-9.]+\))*$ ]] ||
    fail "$deb: Depends: $depends"
  echo "   Depends: $depends"
  lintian --fail-on error,warning --allow-root "$deb" || fail "lintian: $deb"
  mkdir "$work/$arch"
  dpkg-deb -x "$deb" "$work/$arch"
  suite "$work/$arch/usr/bin/clockface" "${qemu:+qemu-$qemu -L $sysroot}"
done
echo "release_check.sh: $dir is whole"
