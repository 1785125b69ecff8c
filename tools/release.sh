#!/usr/bin/env bash
# Makes the whole release of the last commit in one directory: the source
# archive, a static program for each architecture of tools/architectures
# with the notice of what its link put in, the Debian packages, the RPMs
# and the Arch Linux package with its PKGBUILD that it names, and
# SHA256SUMS over them all. The same commit and settings give the same
# bytes from any clone, directory, time, umask, time zone and locale.
#
# usage: tools/release.sh --contact 'NAME <ADDRESS>' --url URL [-o DIR]
#                         [--sign KEY]
#        tools/release.sh --draft [--contact ...] [--url URL] [-o DIR]
#                         [--sign KEY]
#
#   --contact C  the maintainer the packages name, who answers the
#                notices' offer of source
#   --url URL    the project's home page; the release's files are
#                published under URL/releases/VERSION/
#   --draft      a release to test, not to publish: the placeholders
#                stand where a setting is not given, and each notice says
#                it is a draft
#   -o DIR       where the release goes (default build/release): made if
#                absent, filled if empty, replaced if it holds an earlier
#                release and nothing else; any other DIR is refused
#   --sign KEY   sign SHA256SUMS with this OpenPGP key, as SHA256SUMS.asc
#   -h, --help   print this
#
# It needs what tools/needs lists for "release", the cross compilers of
# tools/architectures and, for the Debian packages of other
# architectures, their C library known to dpkg (libc6:ARCH, after
# dpkg --add-architecture ARCH). What is missing is named, with the
# command that installs it, before anything is built; a release that
# fails half way, or is stopped, leaves DIR as it was.
set -euo pipefail
shopt -s extglob
export LC_ALL=C TZ=UTC
umask 022
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/lib.sh"

out=
key=
contact=
url=
draft=OFF
while [ $# -gt 0 ]; do
  case $1 in
  -o) check_value -o "a directory" "${@:2:1}"; out=$2; shift 2 ;;
  --sign) check_value --sign "a key" "${@:2:1}"; key=$2; shift 2 ;;
  --contact) check_value --contact "'NAME <ADDRESS>'" "${@:2:1}"; contact=$2; shift 2 ;;
  --url) check_value --url "a URL" "${@:2:1}"; url=$2; shift 2 ;;
  --draft) draft=ON; shift ;;
  -h | --help) help ;;
  *) refuse "unknown argument $1" ;;
  esac
done
if [ "$draft" = OFF ] && { [ -z "$contact" ] || [ -z "$url" ]; }; then
  refuse "a release to publish names its maintainer and home page (--contact and --url); --draft makes one to test"
fi
out=${out:-$root/build/release}

# Succeeds when "$1" is a name that a release of this project gives a
# file, of any version, or the signature of its sums.
is_release_name() {
  local name
  [ "$1" != SHA256SUMS.asc ] || return 0
  while IFS= read -r name; do
    # shellcheck disable=SC2053 # a pattern
    [[ $1 == $name ]] && return
  done < <(release_files '[0-9]*([0-9A-Za-z.+~])')
  return 1
}

# The files of the release in DIR "$1", each ended by a NUL; fails
# unless DIR holds such a release and nothing else: plain files alone,
# each named as a release names its files, SHA256SUMS naming every one
# of them but itself and its signature, and every sum right.
earlier_release() {
  local file listed entries
  [ -f "$1/SHA256SUMS" ] || return 1
  listed=$(sums_names "$1/SHA256SUMS") && [ -n "$listed" ] || return 1
  mapfile -d '' -t entries < <(find "$1" -mindepth 1 -maxdepth 1 -printf '%P\0')
  for file in "${entries[@]}"; do
    if [ ! -f "$1/$file" ] || [ -L "$1/$file" ] || ! is_release_name "$file"; then return 1; fi
    case $file in
    SHA256SUMS | SHA256SUMS.asc) ;;
    *) grep -qxF -- "$file" <<<"$listed" || return 1 ;;
    esac
  done
  (cd "$1" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1) || return 1
  printf '%s\0' "${entries[@]}"
}
# DIR is absent, empty, or an earlier release; anything else is the
# user's, and is refused before anything is made.
check_out() {
  [ -e "$out" ] || return 0
  [ -d "$out" ] || refuse "$out is not a directory, and is left as it is"
  [ -n "$(ls -A "$out")" ] || return 0
  earlier_release "$out" >/dev/null ||
    refuse "$out holds files that are not an earlier release, and is left as it is: name an absent or empty directory, or one with a release alone"
}
check_out

# A key that cannot sign is found out before anything is built.
if [ -n "$key" ]; then
  command -v gpg >/dev/null || fail "--sign needs gpg (on Debian: apt-get install gpg)"
  if ! gpg --batch --local-user "$key" --armor --detach-sign </dev/null >/dev/null 2>&1; then
    fail "the key '$key' cannot sign here: gpg --list-secret-keys shows the secret keys gpg has (GNUPGHOME=${GNUPGHOME:-~/.gnupg})"
  fi
fi

# A release is made of the last commit of a checkout: an unpacked source
# archive cannot make one, and a change not committed would be left out.
require git:git
top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) || top=
if [ -z "$top" ] || [ "$(cd "$top" && pwd -P)" != "$(cd "$root" && pwd -P)" ]; then
  fail "a release is made from a git checkout, and $root is none (clone the project to make one)"
fi
changes=$(git -C "$root" status --porcelain) ||
  fail "git status fails in $root"
if [ -n "$changes" ]; then
  fail "a release is made of the last commit, and these changes in $root are not committed (commit or stash them):"$'\n'"$changes"
fi

# What the release needs, from tools/needs and tools/architectures.
mapfile -t needed < <(needs_of release; cross_needs)
lost=$(missing "${needed[@]}")
while IFS='|' read -r machine _ debian _; do
  [ "$machine" = "$(uname -m)" ] || dpkg-query -W "libc6:$debian" >/dev/null 2>&1 ||
    lost+=$'\n'"libc6:$debian"
done < <(architectures deb)
if [ -n "${lost//$'\n'/}" ]; then
  lost=$(sort -u <<<"$lost" | tr '\n' ' ')
  echo "$script: missing: ${lost# }" >&2
  echo "  on Debian: apt-get install ${lost# }" >&2
  if grep -q 'libc6:' <<<"$lost"; then
    echo "  (libc6:ARCH after dpkg --add-architecture ARCH && apt-get update)" >&2
  fi
  exit 1
fi

# The work directory is beside DIR, so that the finished release moves
# into place.
mkdir -p "$(dirname "$out")"
make_work "$(cd "$(dirname "$out")" && pwd)"
mkdir "$work/out"
# Each step's output goes to a log of its own, whose end is shown if the
# step fails.
log=$work/step.log
# Every build is the same whoever makes it: no flags from the environment.
clean_env=(env -u CXXFLAGS -u CPPFLAGS -u LDFLAGS -u CXX -u CMAKE_GENERATOR
  -u MAKEFLAGS -u DESTDIR)
run() {
  if ! stoppable "${clean_env[@]}" "$@" >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "failed: $*"
  fi
}
settings=(-DCLOCKFACE_DRAFT="$draft" ${contact:+"-DCLOCKFACE_CONTACT=$contact"}
  ${url:+"-DCLOCKFACE_URL=$url"})

# The settings are checked by the build, before anything is built.
if ! stoppable "${clean_env[@]}" cmake -S "$root" -B "$work/dist" -DBUILD_TESTING=OFF \
  "${settings[@]}" >"$log" 2>&1; then
  # CMake folds its message at blanks: each one joined again, with the
  # option typed in place of the build's variable.
  why=$(awk '/^CMake Error/ { inside = 1; next }
    inside && /^  / { sub(/^ +/, ""); text = text == "" ? $0 : text " " $0; next }
    inside { exit } END { print text }' "$log")
  case $why in
  CLOCKFACE_CONTACT\ must* | CLOCKFACE_URL\ must*)
    why=${why/#CLOCKFACE_CONTACT/--contact}
    refuse "${why/#CLOCKFACE_URL/--url}" ;;
  esac
  tail -n 30 "$log" >&2
  fail "failed: cmake -S $root"
fi
if [ "$draft" = OFF ] && [ "$(build_fact "$work/dist" placeholders)" = ON ]; then
  refuse "the maintainer or the home page is a placeholder; --draft makes a release to test"
fi
echo "source archive"
run cmake --build "$work/dist" --target dist
version=$(build_fact "$work/dist" version)
archive=$(release_name source "$version")
cp "$work/dist/$archive" "$work/out/"
tar -xzf "$work/out/$archive" -C "$work"
src=$work/clockface-$version
# The packages and the archives are dated by the newest changelog entry,
# unless SOURCE_DATE_EPOCH says otherwise.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(build_fact "$work/dist" epoch)}

# Makes "$2" from the template "$1" as the build fills its own, with the
# facts of the release's build and the settings -DVAR=value that follow.
template() {
  local in=$1 out=$2
  shift 2
  run cmake -DBUILD="$work/dist" -DTEMPLATE="$in" -DOUT="$out" "$@" \
    -P "$src/cmake/template.cmake"
}

# A toolchain file for each machine, from the table.
mkdir "$work/toolchains"
while IFS='|' read -r machine _; do
  toolchain "$machine" "$work/toolchains/$machine.cmake"
done < <(architectures)

# Configures and builds $src in $1 for the machine $2, with the options
# that follow.
build() {
  local dir=$1 machine=$2
  shift 2
  run cmake -S "$src" -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF "-DCMAKE_TOOLCHAIN_FILE=$work/toolchains/$machine.cmake" \
    "${settings[@]}" "$@"
  run cmake --build "$dir" -j "$(nproc)"
}

while IFS='|' read -r machine _ _ _ _ _ _ serves; do
  dir=$(release_name static "$version" "$machine")
  dir=${dir%.tar.gz}
  echo "static program: $machine"
  build "$work/static-$machine" "$machine" -DCLOCKFACE_STATIC=ON
  run cmake --install "$work/static-$machine" --strip --prefix "$work/stage-$machine"
  program=$work/stage-$machine/bin/clockface
  static_program "$program" || fail "the $machine program is not static"
  mkdir "$work/$dir"
  cp "$program" "$work/$dir/clockface"
  cp "$work/static-$machine/man/clockface.1" "$src/LICENSE" "$work/$dir/"
  # Each paragraph folded to 72 columns as one, code blocks as they are.
  template "$src/packaging/static/README.md.in" "$work/README-$machine.md" \
    "-DARCH=$machine" "-DSERVES=$serves"
  awk -f "$src/tools/fold.awk" "$work/README-$machine.md" >"$work/$dir/README.md"
  run "$src/tools/notice.sh" "$work/static-$machine" "$work/$dir"
  tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 \
    --group=0 --numeric-owner --mode=u+w,go-w,a+rX -C "$work" -cf - "$dir" |
    gzip -9n >"$work/out/$dir.tar.gz"
done < <(architectures)

while IFS='|' read -r machine _ debian _; do
  echo "Debian package: $debian"
  build "$work/deb-$debian" "$machine"
  run cpack --config "$work/deb-$debian/CPackConfig.cmake" -G DEB \
    -B "$work/deb-$debian/package"
  cp "$work/deb-$debian/package/$(release_name deb "$version" "$debian")" "$work/out/"
done < <(architectures deb)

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
while IFS='|' read -r machine triplet _; do
  echo "RPM: $machine"
  toolchain=$work/toolchains/$machine.cmake
  cross=()
  if [ "$machine" != "$(uname -m)" ]; then
    cross=(--define "__strip $triplet-strip" --define "__objdump $triplet-objdump")
  fi
  run "${bare_env[@]}" "CMAKE_TOOLCHAIN_FILE=$toolchain" rpmbuild -tb --nodeps \
    --with static --without check --target "$machine" "${rpm_defines[@]}" "${cross[@]}" \
    --define "_topdir $work/rpm-$machine" "$work/out/$archive"
  cp "$work/rpm-$machine/RPMS/$machine/$(release_name rpm "$version" "$machine")" "$work/out/"
done < <(architectures rpm)

# The Arch Linux package, from the PKGBUILD of the release, with Arch's
# own settings. makepkg writes the directory it builds in into the
# package, so that is the same for every release of this source: named
# by the archive's checksum, made anew, and refused if it is there. It
# runs as an ordinary user, as makepkg must.
# Its architecture, from the table: makepkg builds for this machine's.
pkg_machine=$(architectures arch | cut -d'|' -f1)
[ "$pkg_machine" = "$(uname -m)" ] ||
  fail "tools/architectures has the Arch Linux package made for ${pkg_machine:-none}, and makepkg makes this machine's, $(uname -m)"
echo "Arch Linux package: $pkg_machine"
sum=$(sha256sum "$work/out/$archive" | cut -c1-64)
template "$src/packaging/arch/PKGBUILD.in" "$work/out/PKGBUILD" "-DARCH=$pkg_machine" \
  "-DSHA256=$sum"
arch_dir=/tmp/clockface-makepkg.${sum:0:16}
own_dir 755 "$arch_dir" ||
  fail "$arch_dir is there already: a release of the same source is being made, or one was stopped before it could remove it"
cp "$work/out/PKGBUILD" "$work/out/$archive" "$src/packaging/arch/makepkg.conf" "$arch_dir/"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$arch_dir"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
run "${as_user[@]}" env -i -C "$arch_dir" "${bare_env[@]:2}" "HOME=$arch_dir" \
  "PACKAGER=$(build_fact "$work/dist" contact)" makepkg --nodeps --nocheck \
  --config "$arch_dir/makepkg.conf"
cp "$arch_dir/$(release_name arch "$version" "$pkg_machine")" "$work/out/"

(cd "$work/out" && sha256sum -- * >SHA256SUMS)
# The signature is never in SHA256SUMS, so a signed release has the same
# sums as any other.
[ -z "$key" ] || run gpg --batch --local-user "$key" --armor \
  --output "$work/out/SHA256SUMS.asc" --detach-sign "$work/out/SHA256SUMS"

# Into DIR: an earlier release there goes, file by file, and nothing else.
check_out
if [ -d "$out" ]; then
  if [ -n "$(ls -A "$out")" ]; then
    mapfile -d '' -t earlier < <(earlier_release "$out")
    (cd "$out" && rm -f -- "${earlier[@]}")
  fi
  mv "$work/out"/* "$out/"
else
  mv "$work/out" "$out"
fi
echo "release $version in $out:"
(cd "$out" && ls -l)
