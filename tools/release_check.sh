#!/usr/bin/env bash
# Checks a release that tools/release.sh made: its checksums (and their
# signature, if it has one), that it holds what it should and nothing
# else, that every package and notice names the same maintainer and home
# page, and every program in it on its own architecture. Each static
# program comes with its README and the notice of the libraries its link
# put in, at the versions dpkg has, and runs the native suite's tests of
# a program under qemu-user with no sysroot (natively on this machine's
# architecture), as many at once as there are processors; each Debian
# package passes lintian, each RPM rpmlint, and the program of every
# package runs the same tests but the model's, which its architecture's
# static program has run, under qemu with its architecture's C library.
#
# usage: tools/release_check.sh [--contact C] [--url URL] [DIR]
#
#   DIR          the release (default build/release)
#   --contact C  the maintainer every package must name (default: the
#                one the source archive's RPM spec names)
#   --url URL    the home page every package must name (default: the
#                spec's URL)
#   -h, --help   print this
#
# It needs what tools/needs lists for "check", and the native suite,
# which it builds in build/ if it is not there yet.
set -euo pipefail
export LC_ALL=C
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=tools/suite.sh
. "$(dirname "$0")/suite.sh"

dir=
contact=
url=
while [ $# -gt 0 ]; do
  case $1 in
  --contact) check_value --contact "'NAME <ADDRESS>'" "${@:2:1}"; contact=$2; shift 2 ;;
  --url) check_value --url "a URL" "${@:2:1}"; url=$2; shift 2 ;;
  -h | --help) help ;;
  -*) refuse "unknown option $1" ;;
  *) one_operand dir DIR "$1"; shift ;;
  esac
done
dir=${dir:-$root/build/release}
[ -f "$dir/SHA256SUMS" ] || fail "no release in $dir: it has no SHA256SUMS"
dir=$(cd "$dir" && pwd)

mapfile -t needed < <(needs_of check)
require "${needed[@]}"
make_work ""
native_suite
version=$(sums_version "$dir/SHA256SUMS")
[ -n "$version" ] || fail "SHA256SUMS names no source archive clockface-VERSION.tar.gz"

echo "== checksums and contents"
mkdir "$work/source"
source_archive=$(release_name source "$version")
tar -xzf "$dir/$source_archive" -C "$work/source" --strip-components=1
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
mapfile -t want < <(release_files "$version")
diff <(printf '%s\n' "${want[@]}" "${signed[@]}" | sort) <(cd "$dir" && ls -A) ||
  fail "the release does not hold exactly the files above"
sums_names "$dir/SHA256SUMS" >"$work/listed" || fail "SHA256SUMS has a line that is not a sum and a name"
diff <(printf '%s\n' "${want[@]:1}" | sort) "$work/listed" ||
  fail "SHA256SUMS does not cover exactly the other files"

# The maintainer and the home page that every package and notice names.
spec=$work/source/clockface.spec
[ -f "$spec" ] || fail "the source archive holds no clockface.spec"
url=${url:-$(sed -n 's/^URL: *//p' "$spec")}
contact=${contact:-$(sed -n '/^%changelog/{n;s/^\* [A-Z][a-z]* [A-Z][a-z]* [0-9]* [0-9]* \(.*\) - [^ ]*$/\1/p;}' "$spec")}
if [ -z "$url" ] || [ -z "$contact" ]; then fail "clockface.spec names no URL or no maintainer"; fi
echo "   maintainer: $contact; home page: $url"
download=${url%/}/releases/$version

# Checks the README "$1" that the package "$2" installs: the installed
# program's, of this version, with no link to a file beside it.
check_installed_readme() {
  [ "$(head -n 1 "$1")" = "# clockface $version" ] || fail "$2: its README is not the installed program's"
  if grep -q '](' "$1"; then fail "$2: its README links to a file"; fi
}

# Runs the tests "$3" against "$1", launched by "$2", in as many of
# GoogleTest's shards at once as there are processors (four at most, so
# that each has tests to run), and says how each ended.
suite() {
  local shards i
  shards=$(nproc)
  [ "$shards" -le 4 ] || shards=4
  for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
      run_tests "$1" "$2" "$3" "$work/suite.$i.log" &
  done
  wait
  for ((i = 0; i < shards; i++)); do
    tests_passed "$1" "$work/suite.$i.log"
  done
}

# The static programs' tests run in the background, as many at once as
# there are processors: each one's name, and the log it writes.
queued=()
queue_suite() {
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  run_tests "$2" "$3" "$program_tests" "$work/$1.log" &
  queued+=("$1")
}

# The launcher of a program for the machine "$1", whose processor qemu
# names "$2": none on this machine's own.
launcher() {
  [ "$1" = "$(uname -m)" ] || echo "qemu-$2"
}

# Whether the notices are drafts: all of them or none.
drafts=

# Checks the notice in "$1", of the program "$3" linked for the Debian
# architecture "$2": it names the C library's and GCC's packages of that
# architecture, at the versions dpkg has of them, and licenses/ beside it
# holds their texts. The license files are left in $texts.
check_notice() {
  local notice=$1/NOTICE suffix='' entry named list
  [ -f "$notice" ] || fail "$3: no NOTICE"
  [ "$2" = "$(dpkg --print-architecture)" ] || suffix=-$2-cross
  mapfile -t named < <(sed -n 's/^  package:  \([^ ]*\) \([^ ]*\) .*/\1 \2/p' "$notice")
  # Read from a string, not a pipe, which grep -q may close before printf
  # is done with it, failing the pipeline.
  list=$(printf '%s\n' "${named[@]}")
  grep -Eq "^libc6-dev$suffix " <<<"$list" || fail "$3: NOTICE names no libc6-dev$suffix"
  grep -Eq "^libgcc-[0-9]+-dev$suffix " <<<"$list" || fail "$3: NOTICE names no libgcc-N-dev$suffix"
  texts=(GCC-RUNTIME-LIBRARY-EXCEPTION-3.1 GPL-3 LGPL-2.1)
  for entry in "${named[@]}"; do
    [ "$(dpkg-query -W -f '${Version}' "${entry% *}")" = "${entry#* }" ] ||
      fail "$3: NOTICE names $entry, but dpkg has ${entry% *} $(dpkg-query -W -f '${Version}' "${entry% *}")"
    texts+=("copyright.${entry% *}")
  done
  for entry in "${texts[@]}"; do
    [ -s "$1/licenses/$entry" ] || fail "$3: no licenses/$entry"
  done
  # The C library's source is glibc's own source package, at the version
  # the package was built from.
  grep -Eq '^            \(apt-get source glibc=2\.[0-9]+-[0-9a-z.+~]+\)$' "$notice" ||
    fail "$3: NOTICE does not name glibc's source package"
  grep -qF "$source_archive" "$notice" || fail "$3: NOTICE does not name $source_archive"
  grep -qxF "$contact" "$notice" || fail "$3: NOTICE does not name $contact"
  grep -qF "$url" "$notice" || fail "$3: NOTICE does not name $url"
  local draft=no
  [ "$(head -c 5 "$notice")" != DRAFT ] || draft=yes
  [ -z "$drafts" ] || [ "$drafts" = "$draft" ] || fail "$3: NOTICE is a draft as others are not, or the other way round"
  drafts=$draft
  echo "   NOTICE: ${named[*]}$([ "$draft" = no ] || echo ", a draft")"
}

while IFS='|' read -r label _ arch qemu machine pie _; do
  name=$(release_name static "$version" "$label")
  name=${name%.tar.gz}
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
  cmp -s "$work/$name/LICENSE" "$work/source/LICENSE" || fail "$name: LICENSE is not the source's"
  # The source's manual page, with the date, the version and the
  # description the build puts in.
  page=$work/$name/clockface.1
  if [ "$(sed -n 3p "$page")" != ".Os clockface $version" ] ||
    ! [[ $(sed -n 1p "$page") =~ ^\.Dd\ [A-Z][a-z]+\ [1-9][0-9]?,\ [0-9]{4}$ ]] ||
    ! [[ $(sed -n 6p "$page") =~ ^\.Nd\ [a-z][^@]*$ ]] ||
    ! diff -q <(sed '1d;3d;6d' "$page") <(sed '1d;3d;6d' "$work/source/man/clockface.1.in") >/dev/null; then
    fail "$name: clockface.1 is not the source's manual page of $version"
  fi
  # Its own README: for this archive, and no link to a file it lacks.
  readme=$work/$name/README.md
  # Folded by paragraph as tools/fold.awk folds it: folding it again
  # changes nothing.
  awk -f "$root/tools/fold.awk" "$readme" | cmp -s - "$readme" ||
    fail "$name: README.md is not folded by paragraph as tools/fold.awk folds it"
  grep -q "^# clockface $version for Linux on $label\$" "$readme" || fail "$name: README.md is not this archive's"
  grep -q "tar -xzf $name.tar.gz" "$readme" || fail "$name: README.md does not unpack $name.tar.gz"
  grep -q '@[A-Z]*@' "$readme" && fail "$name: README.md has a placeholder left"
  grep -q '](' "$readme" && fail "$name: README.md links to a file"
  mapfile -t pages < <(grep -o 'man -l [^ `]*' "$readme" | cut -d' ' -f3)
  [ ${#pages[@]} -gt 0 ] || fail "$name: README.md does not say how to read the manual page"
  for file in "${pages[@]}"; do
    [ -f "$work/$name/$file" ] || fail "$name: README.md names $file, which the archive lacks"
  done
  [[ $(readelf -h "$program") == *"Machine:"*"$machine"* ]] || fail "$name: not built for $machine"
  headers=$(readelf -lW "$program")
  static_program "$program" || fail "$name: the program is not static"
  type=$(readelf -h "$program" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
  [ "$type" = "$([ -n "$pie" ] && echo DYN || echo EXEC)" ] ||
    fail "$name: a $type program, expected ${pie:+static-}${pie:-plain static}"
  grep -q GNU_RELRO <<<"$headers" || fail "$name: no RELRO"
  [[ $(readelf -SW "$program") =~ \ \.(symtab|comment)\  ]] && fail "$name: not stripped"
  echo "   static${pie:+-pie}, $(stat -c %s "$program") bytes"
  queue_suite "$name" "$program" "$(launcher "$label" "$qemu")"
  if [ "$label" = armv7l ]; then
    # ARMv7 as Debian's armhf: the README sends the ARMv6 Raspberry Pi 1
    # and Zero, which cannot run it, to the armv6l archive.
    status=$( (qemu-arm -cpu arm1176 "$program" </dev/null >/dev/null 2>&1; echo $?) 2>/dev/null)
    [ "$status" -eq 132 ] || fail "$name: under an ARMv6 CPU, status $status, not SIGILL"
    echo "   an ARMv6 CPU (arm1176) stops it with SIGILL, as its README says: armv6l serves it"
  fi
done < <(architectures)
echo "== the static programs' tests"
wait
for name in "${queued[@]}"; do
  echo "   $name:"
  tests_passed "$name" "$work/$name.log"
done

# The oldest C library that INSTALL.md says the Debian packages run on.
promised_libc=$(tr '\n' ' ' <"$root/INSTALL.md" | grep -o 'C library 2\.[0-9]* or later' |
  head -n 1 | cut -d. -f2 | cut -d' ' -f1)
[ -n "$promised_libc" ] || fail "INSTALL.md names no oldest C library for the Debian packages"
# lintian over the Debian packages, in one run. It leaves a file of its
# own in $TMPDIR: here the work directory.
debs=()
while IFS='|' read -r _ _ arch _; do
  debs+=("$dir/$(release_name deb "$version" "$arch")")
done < <(architectures deb)
echo "== lintian: ${debs[*]##*/}"
TMPDIR=$work stoppable lintian --fail-on error,warning --allow-root "${debs[@]}" ||
  fail "lintian: ${debs[*]##*/}"
echo "   clean"
while IFS='|' read -r machine triplet arch qemu _; do
  deb=$dir/$(release_name deb "$version" "$arch")
  echo "== $(basename "$deb")"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$deb: not Architecture: $arch"
  depends=$(dpkg-deb -f "$deb" Depends)
  # What dpkg-shlibdeps found there: the C library, and on armhf also
  # libgcc_s, which has the ARM unwinder.
  [[ $depends =~ ^libc6\ \(\>=\ 2\.[0-9]+\)(,\ [a-z0-9.+-]+\ \(\>=\ [0-9.]+\))*$ ]] ||
    fail "$deb: Depends: $depends"
  echo "   Depends: $depends"
  # No newer C library than INSTALL.md says the packages need.
  needs_libc=$(sed -n 's/^libc6 (>= 2\.\([0-9]*\)).*/\1/p' <<<"$depends")
  if [ "$needs_libc" -gt "$promised_libc" ]; then
    fail "$deb needs libc6 2.$needs_libc, but INSTALL.md says 2.$promised_libc or later"
  fi
  for field in "Maintainer:$contact" "Homepage:$url"; do
    [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] ||
      fail "$deb: ${field%%:*}: $(dpkg-deb -f "$deb" "${field%%:*}"), not ${field#*:}"
  done
  mkdir "$work/$arch"
  dpkg-deb -x "$deb" "$work/$arch"
  check_installed_readme "$work/$arch/usr/share/doc/clockface/README.md" "$deb"
  runner=$(launcher "$machine" "$qemu")
  suite "$work/$arch/usr/bin/clockface" "${runner:+$runner -L /usr/$triplet}" "$package_tests"
done < <(architectures deb)
# Succeeds when rpmlint, with the project's configuration, finds neither
# an error nor a warning in "$@".
rpmlint_clean() {
  local log=$work/rpmlint.log
  stoppable rpmlint -c "$root/packaging/rpm/rpmlint.toml" "$@" >"$log" 2>&1 || true
  grep -q ' 0 errors, 0 warnings' "$log" || { cat "$log"; return 1; }
}

# What the source's build installs under /usr with the license kept
# apart, as the RPM and the Arch package keep it: the build's own list,
# each path without its leading slash. The NOTICE and the license texts
# of a static program go beside the LICENSE.
stoppable cmake -S "$work/source" -B "$work/layout" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCLOCKFACE_INSTALL_LICENSEDIR=share/licenses/clockface >"$work/layout.log" 2>&1 ||
  { cat "$work/layout.log"; fail "the source archive does not configure"; }
mapfile -t listing < <(sed 's|^/||; t; s|^|usr/|' "$work/layout/installed-files" | sort)
licensedir=$(printf '%s\n' "${listing[@]}" | sed -n 's|/LICENSE$||p')
[ -n "$licensedir" ] || fail "the source's build installs no LICENSE"

echo "== the RPM spec in the source archive"
grep -q "^Version: *$version\$" "$spec" || fail "clockface.spec is not for $version"
grep -qxF "Source0:        $download/%{name}-%{version}.tar.gz" "$spec" ||
  fail "clockface.spec: Source0 is not the archive under $download"
# rpmlint over the spec and the RPMs, in one run.
rpms=()
while IFS='|' read -r arch _; do
  rpms+=("$dir/$(release_name rpm "$version" "$arch")")
done < <(architectures rpm)
rpmlint_clean "$spec" "${rpms[@]}" || fail "rpmlint: clockface.spec ${rpms[*]##*/}"
echo "   rpmlint, with the RPMs: clean"

while IFS='|' read -r arch _ debarch qemu _; do
  rpmfile=$dir/$(release_name rpm "$version" "$arch")
  echo "== $(basename "$rpmfile")"
  [ "$(rpm -qp --qf '%{ARCH}' "$rpmfile" 2>/dev/null)" = "$arch" ] || fail "$rpmfile: not for $arch"
  # What the static program holds, and where the project lives.
  for tag in "LICENSE:MIT AND LGPL-2.1-or-later AND GPL-3.0-or-later WITH GCC-exception-3.1" \
    "URL:$url"; do
    [ "$(rpm -qp --qf "%{${tag%%:*}}" "$rpmfile" 2>/dev/null)" = "${tag#*:}" ] ||
      fail "$rpmfile: ${tag%%:*} is $(rpm -qp --qf "%{${tag%%:*}}" "$rpmfile" 2>/dev/null), not ${tag#*:}"
  done
  # No C library newer than RHEL 8's, 2.28: what rpm found it needs.
  requires=$(rpm -qpR "$rpmfile" 2>/dev/null)
  while read -r minor; do
    [ "$minor" -le 28 ] || fail "$rpmfile needs GLIBC_2.$minor:"$'\n'"$requires"
  done < <(grep -o 'GLIBC_2\.[0-9]*' <<<"$requires" | cut -d. -f2)
  echo "   Requires: $(grep -v '^rpmlib(' <<<"$requires" | tr '\n' ' ')"
  mkdir "$work/rpm-$arch"
  rpm2cpio "$rpmfile" | (cd "$work/rpm-$arch" && cpio -idm --quiet)
  check_installed_readme "$work/rpm-$arch/usr/share/doc/clockface/README.md" "$rpmfile"
  check_notice "$work/rpm-$arch/$licensedir" "$debarch" "$(basename "$rpmfile")"
  # Its files but directories, as the build lists them, with the notice.
  diff <(rpm -qp --qf '[%{FILEMODES:perms} /%{FILENAMES}\n]' "$rpmfile" 2>/dev/null |
    sed -n 's|^[^d][^ ]* //||p' | sort) \
    <(printf '%s\n' "${listing[@]}" "$licensedir/NOTICE" "${texts[@]/#/$licensedir/licenses/}" | sort) ||
    fail "$rpmfile holds other files"
  runner=$(launcher "$arch" "$qemu")
  if [ -z "$runner" ]; then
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
  suite "$work/rpm-$arch/usr/bin/clockface" "$runner" "$package_tests"
done < <(architectures rpm)

pkg_machine=$(architectures arch | cut -d'|' -f1)
pkg=$dir/$(release_name arch "$version" "$pkg_machine")
echo "== $(basename "$pkg")"
# The PKGBUILD is the release's: its version, and the source archive's
# checksum.
grep -q "^pkgver=$version\$" "$dir/PKGBUILD" || fail "PKGBUILD: not pkgver=$version"
sum=$(sha256sum "$dir/$source_archive" | cut -c1-64)
grep -q "^sha256sums=('$sum')\$" "$dir/PKGBUILD" || fail "PKGBUILD: not the source archive's sha256"
for line in "url='$url'" "source=(\"\$pkgname-\$pkgver.tar.gz::$download/\$pkgname-\$pkgver.tar.gz\")" \
  "# Maintainer: $contact"; do
  grep -qxF "$line" "$dir/PKGBUILD" || fail "PKGBUILD has no line $line"
done
pkginfo=$(bsdtar -xOf "$pkg" .PKGINFO)
for line in "pkgname = clockface" "pkgver = $version-1" "arch = $pkg_machine" \
  "license = MIT" "depend = glibc" "url = $url" "packager = $contact"; do
  grep -qxF "$line" <<<"$pkginfo" || fail ".PKGINFO has no '$line':"$'\n'"$pkginfo"
done
[ "$(grep -c '^depend = ' <<<"$pkginfo")" -eq 1 ] || fail ".PKGINFO: other dependencies:"$'\n'"$pkginfo"
echo "   .PKGINFO: $version-1, MIT, depends on glibc"
diff <(bsdtar -tf "$pkg" | grep -v -e '^\.' -e '/$' | sort) <(printf '%s\n' "${listing[@]}") ||
  fail "$pkg holds other files"
bsdtar -xOf "$pkg" usr/share/doc/clockface/README.md >"$work/pkg-README.md"
check_installed_readme "$work/pkg-README.md" "$pkg"
proot=$work/pacman
mkdir -p "$proot/root" "$proot/db" "$proot/hooks" "$proot/cache"
printf '[options]\nArchitecture = %s\nSigLevel = Never\nLocalFileSigLevel = Never\n' "$pkg_machine" >"$proot/pacman.conf"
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
