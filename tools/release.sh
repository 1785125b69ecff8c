#!/usr/bin/env bash
# Makes the whole release of the last commit in one directory: the source
# archive, a static program for each of seven architectures with the
# notice of what its link put in, Debian packages for three, RPMs for two
# and an Arch Linux package with its PKGBUILD, and SHA256SUMS over them
# all. The same commit gives the same bytes from any
# clone, directory, time, umask, time zone and locale.
#
# usage: tools/release.sh [-o DIR] [--sign KEY]
#
#   -o DIR      where the release goes, made anew (default build/release)
#   --sign KEY  sign SHA256SUMS with this OpenPGP key, as SHA256SUMS.asc
#   -h, --help  print this
#
# It needs git, CMake, dpkg-dev, the cross compilers g++-TRIPLET for the
# architectures other than this machine's, and, for the arm64 and armhf
# packages, their C library known to dpkg (libc6:arm64, libc6:armhf, after
# dpkg --add-architecture). What is missing is named before anything is
# built; a release that fails half way leaves DIR as it was.
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022

usage() { sed -n '8,12s/^# \{0,1\}//p' "$0"; }
refuse() {
  echo "release.sh: $1" >&2
  usage >&2
  exit 2
}

root=$(cd "$(dirname "$0")/.." && pwd)
# HUP, INT and TERM end it at once, with what it started; the EXIT trap
# below removes its files.
# shellcheck source=tools/signals.sh
. "$root/tools/signals.sh"
out=
key=
while [ $# -gt 0 ]; do
  case $1 in
  -o)
    if [ $# -lt 2 ] || [ -z "$2" ]; then refuse "-o needs a directory"; fi
    out=$2
    shift 2
    ;;
  --sign)
    if [ $# -lt 2 ] || [ -z "$2" ]; then refuse "--sign needs a key"; fi
    key=$2
    shift 2
    ;;
  -h | --help) usage; exit 0 ;;
  *) refuse "unknown argument $1" ;;
  esac
done
out=${out:-$root/build/release}

# Each static program: the name in its archive, which is what uname -m
# prints there, the GNU triplet of its compiler, and the Debian
# architecture. The packages: Debian names.
statics=(x86_64:x86_64-linux-gnu:amd64 aarch64:aarch64-linux-gnu:arm64
  armv7l:arm-linux-gnueabihf:armhf i686:i686-linux-gnu:i386
  riscv64:riscv64-linux-gnu:riscv64 ppc64le:powerpc64le-linux-gnu:ppc64el
  s390x:s390x-linux-gnu:s390x)
# What each serves, for its README: the processors Debian builds for.
declare -A serves=(
  [x86_64]="That is every 64-bit PC and server with an Intel or AMD processor."
  [aarch64]="That is 64-bit ARM: the Raspberry Pi 3, 4, 5 and Zero 2 with a 64-bit system, and ARM servers and laptops."
  [armv7l]="That is 32-bit ARMv7 with hard float and Thumb-2, as Debian's armhf: the Raspberry Pi 2, 3, 4 and Zero 2 with a 32-bit system, and most 32-bit ARM boards. It does not run on the ARMv6 Raspberry Pi 1 and Zero (uname -m: armv6l), where it stops with an illegal instruction."
  [i686]="That is 32-bit x86, from the Pentium Pro on."
  [riscv64]="That is 64-bit RISC-V with the G and C extensions (RV64GC)."
  [ppc64le]="That is 64-bit little-endian POWER, from POWER8 on."
  [s390x]="That is 64-bit IBM Z, from the z196 on."
)
packages=(amd64 arm64 armhf)
# The RPMs: rpm's names, which are uname -m's.
rpms=(x86_64 aarch64)
triplet_of() {
  local s
  for s in "${statics[@]}"; do
    [ "${s##*:}" != "$1" ] || { s=${s#*:}; echo "${s%:*}"; return; }
  done
}

missing=()
# A key that cannot sign is found out before anything is built.
if [ -n "$key" ]; then
  command -v gpg >/dev/null || { echo "release.sh: --sign needs gpg (on Debian: apt-get install gpg)" >&2; exit 1; }
  if ! gpg --batch --local-user "$key" --armor --detach-sign </dev/null >/dev/null 2>&1; then
    echo "release.sh: the key '$key' cannot sign here: gpg --list-secret-keys" \
      "shows the secret keys gpg has (GNUPGHOME=${GNUPGHOME:-~/.gnupg})" >&2
    exit 1
  fi
fi

for tool in git:git cmake:cmake gzip:gzip sha256sum:coreutils \
  dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev dpkg-architecture:dpkg-dev \
  rpmbuild:rpm makepkg:makepkg pacman:pacman-package-manager \
  bsdtar:libarchive-tools fakeroot:fakeroot zstd:zstd setpriv:util-linux; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
# The compiler for this machine's own architecture comes with g++.
native=$(dpkg-architecture -qDEB_BUILD_GNU_TYPE 2>/dev/null || echo "$(uname -m)-linux-gnu")
for s in "${statics[@]}"; do
  triplet=${s#*:}
  triplet=${triplet%:*}
  if ! command -v "$triplet-g++" >/dev/null; then
    if [ "$triplet" = "$native" ]; then missing+=(g++); else missing+=("g++-$triplet"); fi
  fi
done
if command -v dpkg-query >/dev/null; then
  for arch in "${packages[@]}"; do
    dpkg-query -W "libc6:$arch" >/dev/null 2>&1 || missing+=("libc6:$arch")
  done
fi
command -v readelf >/dev/null || missing+=(binutils)
command -v dpkg-query >/dev/null || missing+=(dpkg)
if [ ${#missing[@]} -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "release.sh: missing: ${missing[*]}" >&2
  echo "  on Debian: apt-get install ${missing[*]}" >&2
  if printf '%s\n' "${missing[@]}" | grep -q '^libc6:'; then
    echo "  (libc6:ARCH after dpkg --add-architecture ARCH && apt-get update)" >&2
  fi
  exit 1
fi


mkdir -p "$(dirname "$out")"
parent=$(cd "$(dirname "$out")" && pwd)
work=
arch_made=
trap '[ -z "$work" ] || rm -rf "$work"; [ -z "$arch_made" ] || rm -rf "$arch_made"' EXIT
# Beside DIR, so that the finished release takes its place in one rename;
# named before it is made, so that a signal at any moment finds it.
work=$parent/.release.$$.$RANDOM
if ! mkdir -m 700 "$work"; then
  work=
  echo "release.sh: cannot make a work directory in $parent" >&2
  exit 1
fi
mkdir "$work/out"
log=$work/log
# Every build is the same whoever makes it: no flags from the environment.
clean_env=(env -u CXXFLAGS -u CPPFLAGS -u LDFLAGS -u CXX -u CMAKE_GENERATOR
  -u MAKEFLAGS -u DESTDIR)
run() {
  if ! at_once "${clean_env[@]}" "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "release.sh: failed: $*" >&2
    exit 1
  fi
}

echo "source archive"
run cmake -S "$root" -B "$work/dist" -DBUILD_TESTING=OFF
run cmake --build "$work/dist" --target dist
archive=$(cd "$work/dist" && ls clockface-*.tar.gz)
name=${archive%.tar.gz}
version=${name#clockface-}
# Who the notices and the PKGBUILD name, as the build has it.
contact=$(sed -n 's/^CPACK_PACKAGE_CONTACT:STRING=//p' "$work/dist/CMakeCache.txt")
cp "$work/dist/$archive" "$work/out/"
tar -xzf "$work/out/$archive" -C "$work"
src=$work/$name
# The package and the archives are dated by the newest changelog entry,
# unless SOURCE_DATE_EPOCH says otherwise.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  day=$(sed -n 's/^## [^ ]* (\([0-9-]*\))$/\1/p' "$src/CHANGELOG.md" | head -n 1)
  SOURCE_DATE_EPOCH=$(date -u -d "$day" +%s)
fi
export SOURCE_DATE_EPOCH

build_arch=$(dpkg-architecture -qDEB_BUILD_ARCH)
# Configures and builds $src in $1 for the Debian architecture $2, with
# the options that follow.
build() {
  local dir=$1 arch=$2 triplet
  shift 2
  triplet=$(triplet_of "$arch")
  local cross=()
  if [ "$arch" != "$build_arch" ]; then
    cross=(-DCMAKE_SYSTEM_NAME=Linux
      "-DCMAKE_SYSTEM_PROCESSOR=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)")
  fi
  run cmake -S "$src" -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF "-DCMAKE_CXX_COMPILER=$triplet-g++" "${cross[@]}" "$@"
  run cmake --build "$dir" -j "$(nproc)"
}

for s in "${statics[@]}"; do
  label=${s%%:*}
  arch=${s##*:}
  dir=clockface-$version-$label-linux
  echo "static program: $label"
  build "$work/static-$label" "$arch" -DCLOCKFACE_STATIC=ON
  run cmake --install "$work/static-$label" --strip --prefix "$work/stage-$label"
  program=$work/stage-$label/bin/clockface
  if readelf -l "$program" | grep -q 'Requesting program interpreter' ||
    readelf -d "$program" | grep -q '(NEEDED)'; then
    echo "release.sh: the $label program is not static" >&2
    exit 1
  fi
  mkdir "$work/$dir"
  cp "$program" "$work/$dir/clockface"
  cp "$src/man/clockface.1" "$src/LICENSE" "$work/$dir/"
  sed -e "s/@VERSION@/$version/g" -e "s/@ARCH@/$label/g" \
    -e "s/@SERVES@/${serves[$label]}/" "$src/packaging/static/README.md.in" |
    fold -s -w 72 | sed 's/ *$//' >"$work/$dir/README.md"
  run "$src/tools/notice.sh" -c "$contact" "$work/static-$label/clockface.map" "$work/$dir"
  tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 \
    --group=0 --numeric-owner --mode=u+w,go-w,a+rX -C "$work" -cf - "$dir" |
    gzip -9n >"$work/out/$dir.tar.gz"
done

for arch in "${packages[@]}"; do
  echo "Debian package: $arch"
  build "$work/deb-$arch" "$arch"
  run cpack --config "$work/deb-$arch/CPackConfig.cmake" -G DEB \
    -B "$work/deb-$arch/package"
  cp "$work/deb-$arch/package/clockface_${version}_$arch.deb" "$work/out/"
done

# The RPMs, from the spec the source archive carries, with the static
# program, whose C library need be no newer than the oldest a maintained
# RPM distribution has. rpmbuild reads no macros of the user's: a HOME of
# its own, and an environment of nothing else.
rpm_defines=()
while read -r macro body; do
  case $macro in '' | '#'*) continue ;; esac
  rpm_defines+=(--define "${macro#%} $body")
done <"$src/packaging/rpm/release.macros"
mkdir "$work/home"
bare_env=(env -i "PATH=$PATH" "HOME=$work/home" LC_ALL=C TZ=UTC
  "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH")
for arch in "${rpms[@]}"; do
  echo "RPM: $arch"
  triplet=$arch-linux-gnu
  toolchain=$work/rpm-$arch.cmake
  printf 'set(CMAKE_CXX_COMPILER %s-g++)\n' "$triplet" >"$toolchain"
  cross=()
  if [ "$arch" != "$(uname -m)" ]; then
    printf 'set(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_SYSTEM_PROCESSOR %s)\n' "$arch" >>"$toolchain"
    cross=(--define "__strip $triplet-strip" --define "__objdump $triplet-objdump")
  fi
  run "${bare_env[@]}" "CMAKE_TOOLCHAIN_FILE=$toolchain" rpmbuild -tb --nodeps \
    --with static --without check --target "$arch" "${rpm_defines[@]}" "${cross[@]}" \
    --define "_topdir $work/rpm-$arch" "$work/out/$archive"
  cp "$work/rpm-$arch/RPMS/$arch/clockface-$version-1.$arch.rpm" "$work/out/"
done

# The Arch Linux package, from the PKGBUILD of the release, with Arch's
# own settings. makepkg writes the directory it builds in into the
# package, so that is the same for every release of this source: named
# by the archive's checksum, made anew, and refused if it is there. It
# runs as an ordinary user, as makepkg must.
echo "Arch Linux package: x86_64"
sum=$(sha256sum "$work/out/$archive" | cut -c1-64)
sed -e "s/@VERSION@/$version/g" -e "s/@SHA256@/$sum/" \
  -e "s/@CONTACT@/$(sed 's/[\/&]/\\&/g' <<<"$contact")/" \
  "$src/packaging/arch/PKGBUILD.in" >"$work/out/PKGBUILD"
arch_dir=/tmp/clockface-makepkg.${sum:0:16}
mkdir -m 755 "$arch_dir" || {
  echo "release.sh: $arch_dir is there already: a release of the same source is being made, or one was stopped before it could remove it" >&2
  exit 1
}
arch_made=$arch_dir
cp "$work/out/PKGBUILD" "$work/out/$archive" "$src/packaging/arch/makepkg.conf" "$arch_dir/"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$arch_dir"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
run "${as_user[@]}" env -i -C "$arch_dir" "${bare_env[@]:2}" "HOME=$arch_dir" \
  "PACKAGER=$contact" makepkg --nodeps --nocheck --config "$arch_dir/makepkg.conf"
cp "$arch_dir/clockface-$version-1-x86_64.pkg.tar.zst" "$work/out/"

(cd "$work/out" && sha256sum -- * >SHA256SUMS)
# The signature is never in SHA256SUMS, so a signed release has the same
# sums as any other.
[ -z "$key" ] || run gpg --batch --local-user "$key" --armor \
  --output "$work/out/SHA256SUMS.asc" --detach-sign "$work/out/SHA256SUMS"
rm -rf "$out"
mv "$work/out" "$out"
echo "release $version in $out:"
(cd "$out" && ls -l)
