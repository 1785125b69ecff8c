#!/usr/bin/env bash
# Writes the notice of a statically linked program: every library the link
# copied into it, read from the link's map, with the Debian package and
# exact version it came from, its license and where its source is, and
# the texts of those licenses. A library it knows no license for stops it.
#
# usage: packaging/static/notice.sh BUILD DIR
#
#   BUILD       the build tree of the program: its link map (clockface.map)
#               and the maintainer, home page and version it was set up with
#   DIR         where NOTICE and licenses/ go; it must hold neither yet
#   -h, --help  print this
#
# It needs dpkg, which says which package holds each file of the link.
set -euo pipefail
export LC_ALL=C
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/../../tools/lib.sh"
# Unexpected failures say where.
trap 'fail "line $LINENO failed: $BASH_COMMAND"' ERR

take_operands "$@"
[ ${#operands[@]} -eq 2 ] || refuse "a BUILD and a DIR are needed"
build=${operands[0]}
dir=${operands[1]}
map=$build/clockface.map
[ -f "$map" ] || refuse "no link map at $map: is $build the build tree of a static program?"
[ -d "$dir" ] || refuse "no directory at $dir"
for made_here in NOTICE licenses; do
  [ ! -e "$dir/$made_here" ] || refuse "$dir/$made_here is there already, and is not overwritten"
done
command -v dpkg-query >/dev/null || fail "dpkg-query is needed to name the packages"
contact=$(build_fact "$build" contact)
url=$(build_fact "$build" url)
release=$(build_fact "$build" version)
draft=$(build_fact "$build" draft)
placeholders=$(build_fact "$build" placeholders)

# What the link put into the program: each archive that gave it a member,
# and each object loaded whole from outside the build (the start files).
# The build's own objects are not: those with relative paths, those in
# the build tree, and those the compiler made for the link alone in its
# temporary directory, wherever that is, and removed after it (the
# partitions and debug objects of link-time optimisation).
# Each archive is named once a member, hundreds of times: each path is
# resolved once.
build_dir=$(cd "$build" && pwd -P)
mapfile -t linked < <(
  {
    awk '/^Archive member included/ { on = 1; next }
      on && /^[^ ]/ { if (index($1, "(") == 0) exit; sub(/\(.*/, "", $1); print $1 }' "$map"
    sed -n 's/^LOAD \(\/.*\.o\)$/\1/p' "$map" | while read -r f; do
      [ ! -e "$f" ] || echo "$f"
    done
  } | sort -u
)
[ ${#linked[@]} -gt 0 ] || fail "$map names nothing linked"
mapfile -t files < <(readlink -f -- "${linked[@]}" | { grep -v "^$build_dir/" || true; } | sort -u)
[ ${#files[@]} -gt 0 ] || fail "$map names nothing linked from outside the build"

# The sysroot that "$1" is in, a folder whose .packages and .files.NAME
# record the packages unpacked there, if it is in one.
sysroot_of() {
  local at=$1
  while at=$(dirname "$at") && [ "$at" != / ]; do
    if [ -f "$at/.packages" ]; then
      echo "$at"
      return
    fi
  done
  return 1
}

# Package:architecture of each file, as dpkg recorded it, or SYSROOT|NAME
# for a file of a sysroot's package. One question to dpkg for them all,
# which reads its whole database at each: its lines "PACKAGE[, ...]:
# PATH", the first package taken; a diversion's line is of another form.
declare -A holder dpkg_holder
while IFS= read -r line; do
  if [[ $line =~ ^([^\ ,]+)(,\ [^\ ,]+)*:\ (/.*)$ ]] && [ -z "${dpkg_holder[${BASH_REMATCH[3]}]:-}" ]; then
    dpkg_holder[${BASH_REMATCH[3]}]=${BASH_REMATCH[1]}
  fi
done < <(dpkg-query -S "${files[@]}" 2>/dev/null || true)
for f in "${files[@]}"; do
  pkg=${dpkg_holder[$f]:-}
  if [ -z "$pkg" ] && sysroot=$(sysroot_of "$f"); then
    name=$(grep -lxF -- "${f#"$sysroot"}" "$sysroot"/.files.* | first_line)
    [ -z "$name" ] || pkg="$sysroot|${name##*/.files.}"
  fi
  [ -n "$pkg" ] || fail "no package holds $f"
  holder[$f]=$pkg
done

# The library each Debian package brings, its license, the license texts
# that go with it, its upstream, and Debian's source package of it, as
# packaging/static/libraries has them.
gcc_of() {
  local n=${1#lib*-}
  echo "${n%%-*}"
}
library_of() {
  local package library license note texts upstream source
  while IFS='|' read -r package library license note texts upstream source; do
    case $package in '' | '#'*) continue ;; esac
    # shellcheck disable=SC2254 # the table's pattern
    case $1 in
    $package)
      echo "$library|$license${note:+; $note}|$texts|$upstream|${source/%gcc-N/gcc-$(gcc_of "$1")}"
      return
      ;;
    esac
  done <"$(dirname "$0")/libraries"
  return 1
}

mkdir "$dir/licenses"
notice=$dir/NOTICE
texts=()
{
  if [ "$draft" = ON ]; then
    echo "DRAFT, NOT TO PUBLISH. This program was built for testing."
    [ "$placeholders" = OFF ] ||
      echo "Its maintainer and home page below are placeholders."
    echo "The offer of source below is not one to take up."
    echo
  fi
  cat <<EOF
clockface $release is under the MIT license (LICENSE). This copy of it
is statically linked: the link copied parts of the libraries below into
the program. Each is named with the Debian package it was linked from,
as this list was made from the link itself. Their license texts are in
licenses/, and the copyright file of each package, which holds the
libraries' copyright notices, in licenses/copyright.PACKAGE.
EOF
  mapfile -t packages < <(printf '%s\n' "${holder[@]}" | sort -u)
  for pkg in "${packages[@]}"; do
    if [[ $pkg == *'|'* ]]; then
      # A package of a sysroot, named with its architecture, as it is of
      # another than this machine's.
      sysroot=${pkg%|*}
      IFS='|' read -r bare arch version source_name source_version _ \
        < <(grep "^${pkg##*|}|" "$sysroot/.packages")
      named=$bare:$arch
      # What the release knows of the port: "port" where Debian's
      # security archive does not cover it.
      libc=$(cat "$sysroot/.libc" 2>/dev/null) || libc=
      source="$source_name $source_version"
      origin=$source_version
      copyright=$sysroot/usr/share/doc/$bare/copyright
      info=$(library_of "$bare") || fail "no license is known for $named, which the link used"
      IFS='|' read -r library license text upstream debian <<<"$info"
    else
      bare=${pkg%%:*}
      named=$bare
      libc=''
      copyright=/usr/share/doc/$bare/copyright
      info=$(library_of "$bare") || fail "no license is known for $pkg, which the link used"
      IFS='|' read -r library license text upstream debian <<<"$info"
      # One question to dpkg, which reads its whole status file at each.
      IFS='|' read -r version source built_using \
        < <(dpkg-query -W -f '${Version}|${source:Package} ${source:Version}|${Built-Using}\n' "$pkg")
      # A cross package is built from the library's own source package,
      # which it names, with its version, in Built-Using.
      origin=$(tr ',' '\n' <<<"$built_using" | sed -n "s/^ *$debian (= \\(.*\\))\$/\\1/p")
      [ -n "$origin" ] || origin=${source#* }
    fi
    linked=()
    for f in "${files[@]}"; do
      [ "${holder[$f]}" != "$pkg" ] || linked+=("$(basename "$f")")
    done
    echo
    echo "$library"
    echo "  package:  $named $version (Debian source package $source)"
    [ "${source%% *}" = "$debian" ] ||
      echo "  built from: Debian's source package $debian $origin"
    case $bare in
    libc6-dev-*-cross)
      echo "  why:      Debian 12 has no port of this architecture: this is its"
      echo "            cross-compiling C library, without the fixes of Debian 12's"
      echo "            later updates"
      ;;
    libc6-dev)
      if [ "$libc" = port ]; then
        echo "  updates:  Debian 12's security archive does not cover this"
        echo "            architecture: this is the C library of Debian 12's last"
        echo "            point release, without the security fixes made since"
      fi
      ;;
    esac
    echo "  linked:   ${linked[*]}"
    echo "  license:  $license"
    echo "  texts:    $(for t in $text; do printf 'licenses/%s ' "$t"; done)licenses/copyright.$bare"
    echo "  source:   $upstream; as packaged, Debian's source package"
    echo "            (apt-get source $debian=$origin)"
    [ -f "$copyright" ] || fail "$named has no $copyright"
    cp "$copyright" "$dir/licenses/copyright.$bare"
    read -ra more <<<"$text"
    texts+=("${more[@]}")
  done
  # Every package the release downloaded for the link, with what it
  # was: the sysroots' own record.
  mapfile -t sysroots < <(printf '%s\n' "${holder[@]}" | sed -n 's/|[^|]*$//p' | sort -u)
  if [ ${#sysroots[@]} -gt 0 ]; then
    echo
    echo "Downloaded. To link it, the release downloaded these packages of"
    echo "Debian's, at the versions apt's lists gave, each with the SHA256 of"
    echo "the file and the suite it came from:"
    for sysroot in "${sysroots[@]}"; do
      while IFS='|' read -r bare arch version _ _ sum suite; do
        echo "  $bare:$arch $version, from $suite"
        echo "    sha256 $sum"
      done <"$sysroot/.packages"
    done
  fi
  cat <<EOF

Relinking. The GNU Lesser General Public License asks that a user of a
program statically linked with the library can link it again with a
changed library. The release's source archive, clockface-$release.tar.gz,
is the program's complete source, and its build links it with the C
library installed where it is built: cmake -S . -B build
-DCLOCKFACE_STATIC=ON && cmake --build build (see INSTALL.md in it). It
is published with the release, at $url.

Source. For three years from the release, the clockface maintainers give
anyone who has this program, on request and for no more than the cost of
sending it, the complete source of each library above in the exact
version named, as Debian packaged it, and of the program itself. Write
to:
$contact
EOF
} >"$notice"

for text in $(printf '%s\n' "${texts[@]}" | sort -u); do
  case $text in
  GCC-RUNTIME-LIBRARY-EXCEPTION-3.1)
    # Debian keeps the exception's text in GCC's copyright file.
    gcc=$(find /usr/share/doc -maxdepth 2 -path '*/gcc-*-base/copyright' | sort | first_line)
    [ -n "$gcc" ] || fail "GCC's copyright file was not found in /usr/share/doc"
    sed -n '/^GCC RUNTIME LIBRARY EXCEPTION$/,/requirements of the license of GCC\.$/p' \
      "$gcc" >"$dir/licenses/$text"
    grep -q '^2\. No Weakening of GCC Copyleft\.$' "$dir/licenses/$text" ||
      fail "the GCC Runtime Library Exception is not whole in $gcc"
    ;;
  *)
    [ -f "/usr/share/common-licenses/$text" ] ||
      fail "/usr/share/common-licenses/$text is missing (on Debian: base-files)"
    cp "/usr/share/common-licenses/$text" "$dir/licenses/$text"
    ;;
  esac
done
