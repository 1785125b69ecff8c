# shellcheck shell=bash
# What the kinds that ship a statically linked program share: the C
# library of a port of Debian that the program is linked with, as a
# sysroot of the port's packages, and the toolchain file with it; and the
# check of the notice of what the link put in. A kind sources it; it
# reads what packaging/contract.sh says a kind reads.
# shellcheck source=packaging/contract.sh
. "${BASH_SOURCE[0]%/*}/../packaging/contract.sh"

# The packages of an architecture's own C library that a static program
# is linked with: its libraries, start files and headers, the kernel's
# headers that those include, and the shared library, for the compiler
# checks' dynamic links.
sysroot_packages=(libc6 libc6-dev linux-libc-dev)

# Prints the Debian architecture of every other machine of the table
# than this one that has a port, whose own C library the release
# downloads, one a line.
other_ports() {
  local line machine debian libc
  while IFS= read -r line; do
    arch_fields "$line" machine debian libc
    if [ "$machine" != "$(uname -m)" ] && [ "$libc" != cross ]; then echo "$debian"; fi
  done < <(architectures)
}

# For every other port: apt must know its packages, which the release
# downloads, from an index of that architecture's that apt has fetched.
# Its lists are looked for where apt keeps them; apt's own look-up would
# read its whole cache, seconds of work before a word.
port_lists_missing() {
  local debian lists
  lists=$(apt_lists)
  while IFS= read -r debian; do
    compgen -G "${lists}*_binary-${debian}_Packages*" >/dev/null ||
      echo "libc6-dev:$debian"
  done < <(other_ports)
}

# Downloads, once for the release, the packages of sysroot_packages of
# every other port, at the versions apt has now, into $work/debs/DEBIAN/:
# one call of apt-get, which reads its whole cache at each. The first
# step that needs them downloads them; the others wait for it, then find
# them there.
port_debs() {
  local debian wanted=() deb
  take_turn "$work/debs.lock" "the C libraries' packages to be downloaded"
  if [ ! -e "$work/debs/downloaded" ]; then
    while IFS= read -r debian; do
      wanted+=("${sysroot_packages[@]/%/:$debian}")
      mkdir -p "$work/debs/$debian"
    done < <(other_ports)
    (cd "$work/debs" && stoppable apt_cached apt-get download "${wanted[@]}" >"$log" 2>&1) ||
      { tail -n 30 "$log" >&2; fail "failed: apt-get download ${wanted[*]}"; }
    # apt-get names each NAME_VERSION_DEBIAN.deb.
    for deb in "$work/debs"/*.deb; do
      debian=${deb##*_}
      mv "$deb" "$work/debs/${debian%.deb}/"
    done
    : >"$work/debs/downloaded"
  fi
  end_turn
}

# Prints the suite of apt's sources that gives the package "$1" (as
# NAME:ARCH) at the version "$2", as apt-cache policy names it: its
# first source of that version.
package_suite() {
  apt_cached apt-cache policy "$1" | awk -v version="$2" '
    /^ (\*\*\*|   ) [^ ]/ { inside = ($1 == "***" ? $2 : $1) == version; next }
    inside && NF >= 4 { sub(/\/[^\/]*$/, "", $3); print $3; exit }'
}

# Makes the sysroot "$2" of the Debian architecture "$1": the packages
# of sysroot_packages, as port_debs downloaded them, unpacked; .packages
# says, a line each, the name, architecture, version, source package and
# version, the SHA256 of the file downloaded, and the suite of apt's
# sources it came from, of each, and .files.NAME the files each holds,
# for the notice.
make_sysroot() {
  local debian=$1 sysroot=$2 deb fields name version suite link
  port_debs
  mkdir "$sysroot"
  for deb in "$work/debs/$debian"/*.deb; do
    # shellcheck disable=SC2016 # dpkg-deb's own fields
    fields=$(dpkg-deb -W --showformat='${Package}|${Architecture}|${Version}|${source:Package}|${source:Version}\n' "$deb")
    name=${fields%%|*}
    IFS='|' read -r _ _ version _ <<<"$fields"
    suite=$(package_suite "$name:$debian" "$version")
    [ -n "$suite" ] || fail "apt's sources give no $name:$debian $version, which the release downloaded"
    echo "$fields|$(sha256sum "$deb" | cut -c1-64)|$suite" >>"$sysroot/.packages"
    # Unpacked, and its files listed as they are, in one read of it.
    dpkg-deb -X "$deb" "$sysroot" | sed -n 's|^\./\(.*[^/]\)$|/\1|p' >"$sysroot/.files.$name"
  done
  # A link to an absolute path, such as a loader's in /lib64, points into
  # the sysroot, where the linker follows it.
  while IFS= read -r -d '' link; do
    ln -sfn "$sysroot$(readlink "$link")" "$link"
  done < <(find "$sysroot" -type l -lname '/*' -print0)
}

# Makes, once for the release, what the static program of the machine
# "$1" is linked with where it is another machine with a port: its C
# library's sysroot, and the toolchain file with it. The first step of
# the release that builds a static program for it makes them.
port_sysroot() {
  local machine debian libc
  arch_fields "$(architecture "$1")" machine debian libc
  [ "$machine" != "$(uname -m)" ] && [ "$libc" != cross ] || return 0
  [ ! -f "$work/toolchains/$machine-static.cmake" ] || return 0
  # The compiler is asked first, and the packages downloaded after.
  sysroot_toolchain "$work/sysroot-$machine" "$work/toolchains/$machine.cmake" \
    "$work/toolchains/$machine-static.cmake.new"
  make_sysroot "$debian" "$work/sysroot-$machine"
  # Whether Debian's security archive covers it, for the notice.
  echo "$libc" >"$work/sysroot-$machine/.libc"
  mv "$work/toolchains/$machine-static.cmake.new" "$work/toolchains/$machine-static.cmake"
}

# The name of the toolchain file, in $work/toolchains, that the static
# program of the machine "$1" is built with: the one with its sysroot,
# once port_sysroot has made it, else the machine's.
static_toolchain() {
  if [ -f "$work/toolchains/$1-static.cmake" ]; then
    echo "$1-static"
  else
    echo "$1"
  fi
}

# Writes to "$3" the toolchain file "$2" with the sysroot "$1" in place of
# the cross C library: the cross compiler's own search for headers with
# the cross library's directory replaced by the sysroot's, and the
# sysroot's libraries and start files found first.
sysroot_toolchain() {
  local sysroot=$1 triplet multiarch dirs dir includes=
  triplet=$(sed -n 's/^set(CMAKE_CXX_COMPILER \(.*\)-g++)$/\1/p' "$2")
  multiarch=$(dpkg-architecture -t"$triplet" -qDEB_HOST_MULTIARCH 2>/dev/null)
  mapfile -t dirs < <("$triplet-g++" -x c++ -E -v /dev/null 2>&1 </dev/null |
    sed -n '/^#include <...> search starts here:$/,/^End of search list\.$/s/^ //p')
  [ ${#dirs[@]} -gt 0 ] || fail "failed: $triplet-g++ -E -v, which names no directories it takes headers from"
  for dir in "${dirs[@]}"; do
    dir=$(readlink -m "$dir")
    case $dir in
    "/usr/$triplet/include") includes+=" -isystem $sysroot/usr/include/$multiarch -isystem $sysroot/usr/include" ;;
    /usr/include) ;;
    *) includes+=" -isystem $dir" ;;
    esac
  done
  {
    cat "$2"
    printf 'set(CMAKE_CXX_FLAGS_INIT "-nostdinc%s")\n' "$includes"
    printf 'set(CMAKE_EXE_LINKER_FLAGS_INIT "--sysroot=%s -B%s/ -L%s")\n' "$sysroot" \
      "$sysroot/usr/lib/$multiarch" "$sysroot/usr/lib/$multiarch"
  } >"$3"
}

# The license texts that the NOTICE in "$1" names, one a line, as
# licenses/NAME.
notice_texts() {
  sed -n 's/^  texts: *//p' "$1" | tr ' ' '\n' | sed '/^$/d' | sort -u
}

# The license of a program with the notice in "$1", as SPDX writes it:
# the program's, then that of each library the notice names.
notice_license() {
  local expression=MIT license
  while IFS= read -r license; do
    expression+=" AND $license"
  done < <(sed -n 's/^  license:  \([^;]*\).*/\1/p' "$1" | awk '!seen[$0]++')
  echo "$expression"
}

# Checks the notice in the folder "$1", of the program "$3" linked for the
# Debian architecture "$2": it names the C library's and GCC's packages
# of that architecture, at the versions dpkg has of them (or, for a port's
# own C library, which the release downloads, with the SHA256 of the
# file, which apt's lists have for that version), the source archive,
# the maintainer and the home page, and is a draft as the release is;
# licenses/ beside it holds every text it names.
check_notice() {
  local notice=$1/NOTICE gcc_suffix='' libc libc_name entry name pkg_version suite sum named downloaded list got text have
  [ -f "$notice" ] || fail "$3: no NOTICE"
  arch_fields "$(architecture "$2")" libc
  if [ "$2" = "$(dpkg --print-architecture)" ]; then
    libc_name=libc6-dev
  else
    gcc_suffix=-$2-cross
    libc_name=libc6-dev-$2-cross
    [ "$libc" = cross ] || libc_name=libc6-dev:$2
  fi
  # A line each: the package's name and version.
  mapfile -t named < <(awk '/^  package:  / { print $2 " " $3 }' "$notice")
  # And each the release downloaded: its name, version, suite and the
  # SHA256 of the file.
  mapfile -t downloaded < <(awk '/^Downloaded\. / { on = 1; next } on && /^$/ { exit }
    on && /^  [^ ]/ { name = $1; v = $2; sub(/,$/, "", v); suite = $4; next }
    on && /^    sha256 / { print name " " v " " suite " " $2 }' "$notice")
  # Read from a string, not a pipe, which grep -q may close before printf
  # is done with it, failing the pipeline.
  list=$(printf '%s\n' "${named[@]}")
  got=$(printf '%s\n' "${downloaded[@]}")
  grep -q "^$libc_name " <<<"$list" || fail "$3: NOTICE names no $libc_name"
  grep -Eq "^libgcc-[0-9]+-dev$gcc_suffix " <<<"$list" || fail "$3: NOTICE names no libgcc-N-dev$gcc_suffix"
  # A port's whole sysroot was downloaded.
  if [ -z "$gcc_suffix" ] || [ "$libc" = cross ]; then
    [ ${#downloaded[@]} -eq 0 ] || fail "$3: NOTICE names packages downloaded, and the release downloads none for it"
  else
    for name in "${sysroot_packages[@]}"; do
      grep -q "^$name:$2 " <<<"$got" || fail "$3: NOTICE does not name $name:$2 among the packages downloaded"
    done
  fi
  for entry in "${downloaded[@]}"; do
    read -r name pkg_version suite sum <<<"$entry"
    if [ -z "$suite" ] || [ ${#sum} -ne 64 ]; then
      fail "$3: NOTICE names $name $pkg_version, which the release downloaded, without its suite and SHA256"
    fi
    have=$(apt_cached apt-cache show "$name=$pkg_version" 2>/dev/null | sed -n 's/^SHA256: //p' | first_line)
    [ "$have" = "$sum" ] ||
      fail "$3: NOTICE names $name $pkg_version with the SHA256 $sum, and apt's lists ${have:+have $have}${have:-do not have that version}"
  done
  for entry in "${named[@]}"; do
    read -r name pkg_version <<<"$entry"
    case $name in
    *:*)
      grep -qF "$name $pkg_version " <<<"$got" ||
        fail "$3: NOTICE names $name $pkg_version, which the release downloaded, but not among the packages downloaded"
      ;;
    *)
      have=$(dpkg-query -W -f '${Version}' "$name")
      [ "$have" = "$pkg_version" ] ||
        fail "$3: NOTICE names $name $pkg_version, but $name is ${have:-unknown} here"
      ;;
    esac
  done
  while IFS= read -r text; do
    [ -s "$1/$text" ] || fail "$3: no $text"
  done < <(notice_texts "$notice")
  # The C library's source is glibc's own source package, at the version
  # the package was built from.
  grep -Eq '^            \(apt-get source glibc=2\.[0-9]+-[0-9a-z.+~]+\)$' "$notice" ||
    fail "$3: NOTICE does not name glibc's source package"
  # Where Debian's security archive does not cover the port, it says so.
  if grep -qF "  updates:  Debian 12's security archive does not cover this" "$notice"; then
    [ "$libc" = port ] || fail "$3: NOTICE says its C library lacks the security fixes, which it has"
  else
    [ "$libc" != port ] || fail "$3: NOTICE does not say its C library lacks the security fixes"
  fi
  grep -qF "clockface-$version.tar.gz" "$notice" || fail "$3: NOTICE does not name clockface-$version.tar.gz"
  grep -qxF "$contact" "$notice" || fail "$3: NOTICE does not name $contact"
  grep -qF "$url" "$notice" || fail "$3: NOTICE does not name $url"
  if [ "$(head -c 5 "$notice")" = DRAFT ]; then
    [ "$draft" = yes ] || fail "$3: NOTICE is a draft, and the release is not"
  else
    [ "$draft" = no ] || fail "$3: NOTICE is not a draft, and the release is"
  fi
  echo "   NOTICE: $(cut -d' ' -f1,2 <<<"$list" | paste -sd' ')$([ "$draft" = no ] || echo ", a draft")"
}
