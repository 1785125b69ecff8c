# shellcheck shell=bash
# The static programs, clockface-VERSION-MACHINE-linux.tar.gz for every
# machine of tools/architectures: the program, fully static, with its
# manual page, LICENSE, a README of its own (README.md.in) and the notice
# of what its link put in (notice.sh). Another machine's program is
# linked with the C library of Debian's port of it, from a sysroot of its
# packages, or with Debian's cross library where there is no port.
# shellcheck disable=SC2154 # set by the script that sources this

file_names() {
  echo "clockface-$1-${2%%|*}-linux.tar.gz"
}

# What an archive holds in its folder, a line each, but the license texts
# in licenses/, which the NOTICE names.
holds=(LICENSE NOTICE README.md clockface clockface.1 licenses/)

# The packages of an architecture's own C library that a static program
# is linked with: its libraries, start files and headers, the kernel's
# headers that those include, and the shared library, for the compiler
# checks' dynamic links.
sysroot_packages=(libc6 libc6-dev linux-libc-dev)

# Prints the Debian architecture of every other machine of the table
# than this one that has a port, whose own C library the release
# downloads, one a line.
other_ports() {
  local machine debian libc
  while IFS='|' read -r machine _ debian _ _ _ libc _; do
    if [ "$machine" != "$(uname -m)" ] && [ "$libc" != cross ]; then echo "$debian"; fi
  done < <(architectures)
}

# For every other port: apt must know its packages, which the release
# downloads, from an index of that architecture's that apt has fetched.
# Its lists are looked for where apt keeps them; apt's own look-up would
# read its whole cache, seconds of work before a word.
missing_here() {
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

# Makes the sysroot "$2" of the Debian architecture "$1": the packages
# of sysroot_packages, as port_debs downloaded them, unpacked; .packages
# says, a line each, the name, architecture, version, source package and
# version, and the SHA256 of the file downloaded, of each, and
# .files.NAME the files each holds, for the notice.
make_sysroot() {
  local debian=$1 sysroot=$2 deb fields name link
  port_debs
  mkdir "$sysroot"
  for deb in "$work/debs/$debian"/*.deb; do
    # shellcheck disable=SC2016 # dpkg-deb's own fields
    fields=$(dpkg-deb -W --showformat='${Package}|${Architecture}|${Version}|${source:Package}|${source:Version}\n' "$deb")
    name=${fields%%|*}
    echo "$fields|$(sha256sum "$deb" | cut -c1-64)" >>"$sysroot/.packages"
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
  IFS='|' read -r machine _ debian _ _ _ libc _ <<<"$(architecture "$1")"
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

make_files() {
  local machine libc serves dir program
  IFS='|' read -r machine _ _ _ _ _ libc _ serves <<<"$1"
  dir=$(file_names "$version" "$1")
  dir=${dir%.tar.gz}
  port_sysroot "$machine"
  case $libc in
  cross) serves+=" Debian 12 has no port of $machine, so the C library this program holds is Debian's cross-compiling one, without the fixes of Debian 12's later updates: its NOTICE names the version." ;;
  port) serves+=" Debian 12's security archive does not cover $machine, so the C library this program holds is that of Debian 12's last point release, without the security fixes made since: its NOTICE names the version." ;;
  esac
  build "$work/static-$machine" "$(static_toolchain "$machine")" -DCLOCKFACE_STATIC=ON
  check_protected_objects "$work/static-$machine" "the $machine program" >/dev/null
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
  run "$src/packaging/static/notice.sh" "$work/static-$machine" "$work/$dir"
  local held
  held=$(cd "$work/$dir" && find . -mindepth 1 -maxdepth 1 -printf '%P%Y\n' |
    sed 's/d$/\//; s/f$//' | sort | tr '\n' ' ')
  [ "$held" = "${holds[*]} " ] || fail "$dir holds $held, not ${holds[*]}"
  tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 \
    --group=0 --numeric-owner --mode=u+w,go-w,a+rX -C "$work" -cf - "$dir" |
    gzip -9n >"$out/$dir.tar.gz"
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
  local notice=$1/NOTICE gcc_suffix='' libc libc_name entry name pkg_version sum named list text have
  [ -f "$notice" ] || fail "$3: no NOTICE"
  IFS='|' read -r _ _ _ _ _ _ libc _ <<<"$(architecture "$2")"
  if [ "$2" = "$(dpkg --print-architecture)" ]; then
    libc_name=libc6-dev
  else
    gcc_suffix=-$2-cross
    libc_name=libc6-dev-$2-cross
    [ "$libc" = cross ] || libc_name=libc6-dev:$2
  fi
  # A line each: the package's name and version, and the SHA256 of the
  # file the release downloaded, if it did.
  mapfile -t named < <(awk '/^  package:  / { if (p) print p; p = $2 " " $3; next }
    /^  sha256:   / { p = p " " substr($2, 1, 64) } END { if (p) print p }' "$notice")
  # Read from a string, not a pipe, which grep -q may close before printf
  # is done with it, failing the pipeline.
  list=$(printf '%s\n' "${named[@]}")
  grep -q "^$libc_name " <<<"$list" || fail "$3: NOTICE names no $libc_name"
  grep -Eq "^libgcc-[0-9]+-dev$gcc_suffix " <<<"$list" || fail "$3: NOTICE names no libgcc-N-dev$gcc_suffix"
  for entry in "${named[@]}"; do
    read -r name pkg_version sum <<<"$entry"
    case $name in
    *:*)
      [ -n "$sum" ] || fail "$3: NOTICE names $name $pkg_version, which the release downloaded, without its SHA256"
      have=$(apt_cached apt-cache show "$name=$pkg_version" 2>/dev/null | sed -n 's/^SHA256: //p' | first_line)
      [ "$have" = "$sum" ] ||
        fail "$3: NOTICE names $name $pkg_version with the SHA256 $sum, and apt's lists ${have:+have $have}${have:-do not have that version}"
      ;;
    *)
      [ -z "$sum" ] || fail "$3: NOTICE names a SHA256 of $name, which the release did not download"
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

check_file() {
  local machine arch elf pie libc name listed program type headers status other qemu other_elf
  IFS='|' read -r machine _ arch _ elf pie libc _ <<<"$2"
  name=${1##*/}
  name=${name%.tar.gz}
  tar -xzf "$1" -C "$work"
  check_notice "$work/$name" "$arch" "$name"
  listed=$(tar -tvzf "$1" | awk '{print $1, $2, $6}')
  diff <(echo "$listed") <(
    echo "drwxr-xr-x 0/0 $name/"
    for entry in "${holds[@]}" $(notice_texts "$work/$name/NOTICE"); do
      case $entry in
      */) echo "drwxr-xr-x 0/0 $name/$entry" ;;
      clockface) echo "-rwxr-xr-x 0/0 $name/$entry" ;;
      *) echo "-rw-r--r-- 0/0 $name/$entry" ;;
      esac
    done | sort -k3
  ) || fail "$name.tar.gz holds other files or modes"
  program=$work/$name/clockface
  cmp -s "$work/$name/LICENSE" "$source/LICENSE" || fail "$name: LICENSE is not the source's"
  # The manual page of the suite's build, whose header the suite checks.
  cmp -s "$work/$name/clockface.1" "$(dirname "$suite")/../man/clockface.1" ||
    fail "$name: clockface.1 is not the manual page of this source's build"
  # Its own README: for this archive, and no link to a file it lacks.
  readme=$work/$name/README.md
  # Folded by paragraph as tools/fold.awk folds it: folding it again
  # changes nothing.
  awk -f "$root/tools/fold.awk" "$readme" | cmp -s - "$readme" ||
    fail "$name: README.md is not folded by paragraph as tools/fold.awk folds it"
  grep -q "^# clockface $version for Linux on $machine\$" "$readme" || fail "$name: README.md is not this archive's"
  grep -q "tar -xzf $name.tar.gz" "$readme" || fail "$name: README.md does not unpack $name.tar.gz"
  grep -q '@[A-Z]*@' "$readme" && fail "$name: README.md has a placeholder left"
  grep -q '](' "$readme" && fail "$name: README.md links to a file"
  # Where Debian's security archive does not cover the port, it says so.
  if [ "$libc" = port ] && ! grep -q "Debian 12's security archive does not cover" <(tr '\n' ' ' <"$readme" | tr -s ' '); then
    fail "$name: README.md does not say its C library lacks the security fixes"
  fi
  mapfile -t pages < <(grep -o 'man -l [^ `]*' "$readme" | cut -d' ' -f3)
  [ ${#pages[@]} -gt 0 ] || fail "$name: README.md does not say how to read the manual page"
  for file in "${pages[@]}"; do
    [ -f "$work/$name/$file" ] || fail "$name: README.md names $file, which the archive lacks"
  done
  [[ $(readelf -h "$program") == *"Machine:"*"$elf"* ]] || fail "$name: not built for $elf"
  headers=$(readelf -lW "$program")
  static_program "$program" || fail "$name: the program is not static"
  type=$(readelf -h "$program" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
  [ "$type" = "$([ -n "$pie" ] && echo DYN || echo EXEC)" ] ||
    fail "$name: a $type program, expected ${pie:+static-}${pie:-plain static}"
  grep -q GNU_RELRO <<<"$headers" || fail "$name: no RELRO"
  [[ $(readelf -SW "$program") =~ \ \.(symtab|comment)\  ]] && fail "$name: not stripped"
  echo "   static${pie:+-pie}, $(stat -c %s "$program") bytes"
  # Where another line of the table is an older core of the same machine,
  # as ARMv6 is of ARM: a program that core cannot run stops there with
  # SIGILL, and its README sends that core's users to the other archive.
  while IFS='|' read -r other _ _ qemu other_elf _; do
    if [ "$other" = "$machine" ] || [ "$other_elf" != "$elf" ] || [[ $qemu != *' -cpu '* ]]; then
      continue
    fi
    # shellcheck disable=SC2086 # qemu's name and its options
    status=$( (qemu-$qemu "$program" </dev/null >/dev/null 2>&1; echo $?) 2>/dev/null)
    case $status in
    1) echo "   runs on $other's core (qemu-$qemu) too" ;;
    132)
      grep -q "take the $other archive" <<<"$(tr '\n' ' ' <"$readme")" ||
        fail "$name: stops with SIGILL on $other's core, and its README does not send its users to the $other archive"
      echo "   $other's core (qemu-$qemu) stops it with SIGILL, as its README says: the $other archive serves it"
      ;;
    *) fail "$name: on $other's core (qemu-$qemu), status $status, neither 1 nor SIGILL" ;;
    esac
  done < <(architectures)
  program_tests "$program" "$(launcher "$2")"
}
