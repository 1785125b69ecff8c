#!/usr/bin/env bash
# Checks a release that tools/release.sh made: its checksums (and their
# signature, if it has one), that it holds what it should and nothing
# else, and every program in it on its own architecture. Each static
# program comes with its README and the notice of the libraries its link
# put in, at the versions dpkg has, and runs the frame, reading, model,
# fault and live tests under qemu-user with no sysroot (natively for
# x86_64, with the write count too), as many at once as there are
# processors; each Debian package passes lintian, each RPM rpmlint, and
# the program of every package runs the same tests but the model's, which
# its architecture's static program has run, under qemu with its
# architecture's C library.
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

usage() { sed -n '12,16s/^# \{0,1\}//p' "$0"; }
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

for tool in qemu-aarch64 dpkg-deb lintian readelf rpm rpmlint rpm2cpio cpio pacman bsdtar zstd; do
  command -v "$tool" >/dev/null || fail "$tool is needed (on Debian: apt-get install qemu-user dpkg-dev lintian binutils rpm rpmlint cpio pacman-package-manager libarchive-tools zstd)"
done

# HUP, INT and TERM end it at once, with what it started; the EXIT trap
# removes its files, in a directory named before it is made.
# shellcheck source=tools/signals.sh
. "$root/tools/signals.sh"
work=
trap '[ -z "$work" ] || rm -rf "$work"' EXIT
work=${TMPDIR:-/tmp}/clockface-release-check.$$.$RANDOM
if ! mkdir -m 700 "$work"; then
  work=
  fail "cannot make a work directory in ${TMPDIR:-/tmp}"
fi

tests=$root/build/tests/clockface_tests
if [ ! -x "$tests" ]; then
  at_once cmake -S "$root" -B "$root/build" >/dev/null
  at_once cmake --build "$root/build" --target clockface_tests >/dev/null
fi
version=$(sed -n 's/^## \([^ ]*\) (.*)$/\1/p' "$root/CHANGELOG.md" | head -n 1)

# Archive name (uname -m), qemu's name for the processor (none: run
# natively), readelf's machine, whether it is static-pie, and the Debian
# architecture whose libraries it was linked with.
statics=(x86_64::X86-64:pie:amd64 aarch64:aarch64:AArch64:pie:arm64
  armv7l:arm:ARM::armhf i686:i386:80386:pie:i386 riscv64:riscv64:RISC-V::riscv64
  ppc64le:ppc64le:PowerPC64::ppc64el s390x:s390x:'IBM S/390'::s390x)
# rpm's architecture, qemu's name (none: run natively), and the Debian
# architecture whose libraries the static program was linked with.
rpms=(x86_64::amd64 aarch64:aarch64:arm64)
# Debian architecture, qemu's name, and the cross C library's directory.
packages=(amd64:: arm64:aarch64:/usr/aarch64-linux-gnu
  armhf:arm:/usr/arm-linux-gnueabihf)

echo "== checksums and contents"
mkdir "$work/source"
tar -xzf "$dir/clockface-$version.tar.gz" -C "$work/source" --strip-components=1
(cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "a checksum does not match"
signed=()
if [ -e "$dir/SHA256SUMS.asc" ]; then
  # Made with a key of this GNUPGHOME: it holds for SHA256SUMS, and for
  # nothing else.
  gpg --batch --verify "$dir/SHA256SUMS.asc" "$dir/SHA256SUMS" 2>"$work/gpg" ||
    { cat "$work/gpg"; fail "the signature of SHA256SUMS does not verify"; }
  sed '1s/^./x/' "$dir/SHA256SUMS" >"$work/changed"
  gpg --batch --verify "$dir/SHA256SUMS.asc" "$work/changed" 2>/dev/null &&
    fail "the signature holds for a changed SHA256SUMS too"
  echo "   SHA256SUMS.asc: a good signature, refused for a changed byte"
  signed=(SHA256SUMS.asc)
fi
want=(SHA256SUMS "clockface-$version.tar.gz")
for s in "${statics[@]}"; do want+=("clockface-$version-${s%%:*}-linux.tar.gz"); done
for p in "${packages[@]}"; do want+=("clockface_${version}_${p%%:*}.deb"); done
for r in "${rpms[@]}"; do want+=("clockface-$version-1.${r%%:*}.rpm"); done
want+=("clockface-$version-1-x86_64.pkg.tar.zst" PKGBUILD)
diff <(printf '%s\n' "${want[@]}" "${signed[@]}" | sort) <(cd "$dir" && ls -A) ||
  fail "the release does not hold exactly the files above"
diff <(printf '%s\n' "${want[@]:1}" | sort) <(sed 's/^[0-9a-f]\{64\}  //' "$dir/SHA256SUMS") ||
  fail "SHA256SUMS does not cover exactly the other files"

# The native suite's tests of a program: all of them for a static
# program, and but the model's for a package, whose architecture's static
# program has run it.
all_tests='Frame.*:Reading.*:Model.*:Faults.*:Live.*:Performance.Writes*'
package_tests='Frame.*:Reading.*:Faults.*:Live.*:Performance.Writes*'

# Runs the tests "$3" against the program "$1", launched by "$2", into the
# log "$4", and its exit status into "$4.status".
run_suite() {
  local status=0
  CLOCKFACE_TEST_PROGRAM=$1 CLOCKFACE_TEST_LAUNCHER=$2 \
    "$tests" --gtest_brief=1 --gtest_filter="$3" >"$4" 2>&1 || status=$?
  echo "$status" >"$4.status"
}

# Says how the log "$2" of the tests of "$1" ended, or fails.
suite_result() {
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

# Runs the tests "$3" against "$1", launched by "$2", and says how they
# ended.
suite() {
  at_once run_suite "$1" "$2" "$3" "$work/suite.log"
  suite_result "$1" "$work/suite.log"
}

# The static programs' tests run in the background, as many at once as
# there are processors: each one's name, and the log it writes.
queued=()
queue_suite() {
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  run_suite "$2" "$3" "$all_tests" "$work/$1.log" &
  queued+=("$1")
}

# Checks the notice in "$1", of the program "$3" linked for the Debian
# architecture "$2": it names the C library's and GCC's packages of that
# architecture, at the versions dpkg has of them, and licenses/ beside it
# holds their texts. The license files are left in $texts.
check_notice() {
  local notice=$1/NOTICE suffix='' entry named
  [ -f "$notice" ] || fail "$3: no NOTICE"
  [ "$2" = amd64 ] || suffix=-$2-cross
  mapfile -t named < <(sed -n 's/^  package:  \([^ ]*\) \([^ ]*\) .*/\1 \2/p' "$notice")
  printf '%s\n' "${named[@]}" | grep -Eq "^libc6-dev$suffix " || fail "$3: NOTICE names no libc6-dev$suffix"
  printf '%s\n' "${named[@]}" | grep -Eq "^libgcc-[0-9]+-dev$suffix " || fail "$3: NOTICE names no libgcc-N-dev$suffix"
  texts=(GCC-RUNTIME-LIBRARY-EXCEPTION-3.1 GPL-3 LGPL-2.1)
  for entry in "${named[@]}"; do
    [ "$(dpkg-query -W -f '${Version}' "${entry% *}")" = "${entry#* }" ] ||
      fail "$3: NOTICE names $entry, but dpkg has ${entry% *} $(dpkg-query -W -f '${Version}' "${entry% *}")"
    texts+=("copyright.${entry% *}")
  done
  for entry in "${texts[@]}"; do
    [ -s "$1/licenses/$entry" ] || fail "$3: no licenses/$entry"
  done
  echo "   NOTICE: ${named[*]}"
}

for s in "${statics[@]}"; do
  IFS=: read -r label qemu machine pie arch <<<"$s"
  name=clockface-$version-$label-linux
  echo "== $name.tar.gz"
  tar -xzf "$dir/$name.tar.gz" -C "$work"
  check_notice "$work/$name" "$arch" "$name"
  listed=$(tar -tvzf "$dir/$name.tar.gz" | awk '{print $1, $2, $6}')
  diff <(echo "$listed") <(
    cat <<EOT
drwxr-xr-x 0/0 $name/
-rw-r--r-- 0/0 $name/LICENSE
-rw-r--r-- 0/0 $name/NOTICE
-rw-r--r-- 0/0 $name/README.md
-rwxr-xr-x 0/0 $name/clockface
-rw-r--r-- 0/0 $name/clockface.1
drwxr-xr-x 0/0 $name/licenses/
EOT
    for t in "${texts[@]}"; do
      echo "-rw-r--r-- 0/0 $name/licenses/$t"
    done | sort
  ) || fail "$name.tar.gz holds other files or modes"
  program=$work/$name/clockface
  for doc in clockface.1:man/clockface.1 LICENSE:LICENSE; do
    cmp -s "$work/$name/${doc%%:*}" "$work/source/${doc#*:}" ||
      fail "$name: ${doc%%:*} is not the source's"
  done
  # Its own README: for this archive, and no link to a file it lacks.
  readme=$work/$name/README.md
  grep -q "^# clockface $version for Linux on $label\$" "$readme" || fail "$name: README.md is not this archive's"
  grep -q "tar -xzf $name.tar.gz" "$readme" || fail "$name: README.md does not unpack $name.tar.gz"
  grep -q '@[A-Z]*@' "$readme" && fail "$name: README.md has a placeholder left"
  grep -q '](' "$readme" && fail "$name: README.md links to a file"
  mapfile -t pages < <(grep -o 'man -l [^ `]*' "$readme" | cut -d' ' -f3)
  [ ${#pages[@]} -gt 0 ] || fail "$name: README.md does not say how to read the manual page"
  for file in "${pages[@]}"; do
    [ -f "$work/$name/$file" ] || fail "$name: README.md names $file, which the archive lacks"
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
  queue_suite "$name" "$program" "${qemu:+qemu-$qemu}"
  if [ "$label" = armv7l ]; then
    # ARMv7 as Debian's armhf: the README says the ARMv6 of the Raspberry
    # Pi 1 and Zero cannot run it.
    status=$( (qemu-arm -cpu arm1176 "$program" </dev/null >/dev/null 2>&1; echo $?) 2>/dev/null)
    [ "$status" -eq 132 ] || fail "$name: under an ARMv6 CPU, status $status, not SIGILL"
    echo "   an ARMv6 CPU (arm1176) stops it with SIGILL, as its README says"
  fi
done
echo "== the static programs' tests"
wait
for name in "${queued[@]}"; do
  echo "   $name:"
  suite_result "$name" "$work/$name.log"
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
  at_once lintian --fail-on error,warning --allow-root "$deb" || fail "lintian: $deb"
  mkdir "$work/$arch"
  dpkg-deb -x "$deb" "$work/$arch"
  suite "$work/$arch/usr/bin/clockface" "${qemu:+qemu-$qemu -L $sysroot}" "$package_tests"
done
# Succeeds when rpmlint, with the project's configuration, finds neither
# an error nor a warning in "$@".
rpmlint_clean() {
  local log=$work/rpmlint.log
  at_once rpmlint -c "$root/packaging/rpm/rpmlint.toml" "$@" >"$log" 2>&1 || true
  grep -q ' 0 errors, 0 warnings' "$log" || { cat "$log"; return 1; }
}

echo "== the RPM spec in the source archive"
spec=$work/source/clockface.spec
[ -f "$spec" ] || fail "the source archive holds no clockface.spec"
grep -q "^Version: *$version\$" "$spec" || fail "clockface.spec is not for $version"
rpmlint_clean "$spec" || fail "rpmlint: clockface.spec"
echo "   rpmlint: clean"

for r in "${rpms[@]}"; do
  IFS=: read -r arch qemu debarch <<<"$r"
  rpmfile=$dir/clockface-$version-1.$arch.rpm
  echo "== $(basename "$rpmfile")"
  [ "$(rpm -qp --qf '%{ARCH}' "$rpmfile" 2>/dev/null)" = "$arch" ] || fail "$rpmfile: not for $arch"
  rpmlint_clean "$rpmfile" || fail "rpmlint: $rpmfile"
  echo "   rpmlint: clean"
  # No C library newer than RHEL 8's, 2.28: what rpm found it needs.
  requires=$(rpm -qpR "$rpmfile" 2>/dev/null)
  while read -r minor; do
    [ "$minor" -le 28 ] || fail "$rpmfile needs GLIBC_2.$minor:"$'\n'"$requires"
  done < <(grep -o 'GLIBC_2\.[0-9]*' <<<"$requires" | cut -d. -f2)
  echo "   Requires: $(grep -v '^rpmlib(' <<<"$requires" | tr '\n' ' ')"
  mkdir "$work/rpm-$arch"
  rpm2cpio "$rpmfile" | (cd "$work/rpm-$arch" && cpio -idm --quiet)
  check_notice "$work/rpm-$arch/usr/share/licenses/clockface" "$debarch" "$(basename "$rpmfile")"
  mapfile -t files < <(rpm -qlp "$rpmfile" 2>/dev/null)
  want_files=(/usr/bin/clockface /usr/share/doc/clockface
    /usr/share/doc/clockface/{CHANGELOG.md,README.md}
    /usr/share/licenses/clockface /usr/share/licenses/clockface/{LICENSE,NOTICE}
    /usr/share/licenses/clockface/licenses /usr/share/man/man1/clockface.1.gz
    "${texts[@]/#//usr/share/licenses/clockface/licenses/}")
  diff <(printf '%s\n' "${files[@]}") <(printf '%s\n' "${want_files[@]}" | sort) ||
    fail "$rpmfile holds other files"
  if [ -z "$qemu" ]; then
    # Installed into a root of its own, run there, and removed, leaving
    # nothing behind.
    if [ "$(id -u)" -ne 0 ]; then
      echo "   not installed with rpm --root: that needs root, and this is $(id -un)"
    else
      rroot=$work/rpm-root
      rpmroot=(rpm --root "$rroot" --dbpath /var/lib/rpm)
      # The directories a system has before any package is installed, as
      # its filesystem package makes them.
      mkdir -p "$rroot"/usr/{bin,share/{doc,licenses,man/man1}}
      before=$(cd "$rroot" && find . | sort)
      "${rpmroot[@]}" --initdb
      "${rpmroot[@]}" -i --nodeps --noscripts "$rpmfile" 2>"$work/rpm.log" ||
        { cat "$work/rpm.log"; fail "rpm -i $rpmfile"; }
      diff <(cd "$work/rpm-$arch" && find . ! -type d | sort) \
        <(cd "$rroot" && find . ! -type d ! -path './var/*' | sort) ||
        fail "rpm -i put other files than the package's"
      suite "$rroot/usr/bin/clockface" "" "$package_tests"
      "${rpmroot[@]}" -e clockface 2>"$work/rpm.log" || { cat "$work/rpm.log"; fail "rpm -e clockface"; }
      left=$(diff <(echo "$before") <(cd "$rroot" && find . ! -path './var' ! -path './var/*' | sort)) ||
        fail "rpm -e did not leave the root as it was: $left"
      echo "   installed with rpm --root, ran, removed: nothing left"
      continue
    fi
  fi
  suite "$work/rpm-$arch/usr/bin/clockface" "${qemu:+qemu-$qemu}" "$package_tests"
done

pkg=$dir/clockface-$version-1-x86_64.pkg.tar.zst
echo "== $(basename "$pkg")"
# The PKGBUILD is the release's: its version, and the source archive's
# checksum.
grep -q "^pkgver=$version\$" "$dir/PKGBUILD" || fail "PKGBUILD: not pkgver=$version"
sum=$(sha256sum "$dir/clockface-$version.tar.gz" | cut -c1-64)
grep -q "^sha256sums=('$sum')\$" "$dir/PKGBUILD" || fail "PKGBUILD: not the source archive's sha256"
pkginfo=$(bsdtar -xOf "$pkg" .PKGINFO)
for line in "pkgname = clockface" "pkgver = $version-1" "arch = x86_64" \
  "license = MIT" "depend = glibc"; do
  grep -qxF "$line" <<<"$pkginfo" || fail ".PKGINFO has no '$line':"$'\n'"$pkginfo"
done
[ "$(grep -c '^depend = ' <<<"$pkginfo")" -eq 1 ] || fail ".PKGINFO: other dependencies:"$'\n'"$pkginfo"
echo "   .PKGINFO: $version-1, MIT, depends on glibc"
listing=(usr/bin/clockface usr/share/doc/clockface/{CHANGELOG.md,LICENSE,README.md}
  usr/share/licenses/clockface/LICENSE usr/share/man/man1/clockface.1.gz)
diff <(bsdtar -tf "$pkg" | grep -v -e '^\.' -e '/$') <(printf '%s\n' "${listing[@]}") ||
  fail "$pkg holds other files"
proot=$work/pacman
mkdir -p "$proot/root" "$proot/db" "$proot/hooks" "$proot/cache"
printf '[options]\nArchitecture = x86_64\nSigLevel = Never\nLocalFileSigLevel = Never\n' >"$proot/pacman.conf"
pacman_in=(pacman --noconfirm --root "$proot/root" --dbpath "$proot/db" --config "$proot/pacman.conf"
  --hookdir "$proot/hooks" --cachedir "$proot/cache" --logfile "$proot/log")
if [ "$(id -u)" -ne 0 ]; then
  # pacman installs as root only; the files are those listed above.
  echo "   not installed with pacman -U --root: that needs root, and this is $(id -un)"
  mkdir "$work/pkg"
  bsdtar -xf "$pkg" -C "$work/pkg"
  suite "$work/pkg/usr/bin/clockface" "" "$package_tests"
else
  "${pacman_in[@]}" -U -dd --noscriptlet "$pkg" >"$proot/out" 2>&1 || { cat "$proot/out"; fail "pacman -U $pkg"; }
  diff <(cd "$proot/root" && find . ! -type d | sed 's|^\./||' | sort) <(printf '%s\n' "${listing[@]}") ||
    fail "pacman -U put other files than the package's"
  suite "$proot/root/usr/bin/clockface" "" "$package_tests"
  "${pacman_in[@]}" -R clockface >"$proot/out" 2>&1 || { cat "$proot/out"; fail "pacman -R clockface"; }
  [ -z "$(ls -A "$proot/root")" ] || fail "pacman -R left: $(cd "$proot/root" && find .)"
  echo "   installed with pacman -U --root, ran, removed: nothing left"
fi

echo "release_check.sh: $dir is whole"
