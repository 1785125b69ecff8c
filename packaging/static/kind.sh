# shellcheck shell=bash
# The static programs, clockface-VERSION-MACHINE-linux.tar.gz for every
# machine of tools/architectures: the program, fully static, with its
# manual page, LICENSE, a README of its own (README.md.in) and the notice
# of what its link put in (notice.sh). Another machine's program is
# linked with the C library of Debian's port of it, from a sysroot of its
# packages, or with Debian's cross library where there is no port.
# shellcheck source=tools/static_link.sh
. "${BASH_SOURCE[0]%/*}/../../tools/static_link.sh"

file_names() {
  local machine
  arch_fields "$2" machine
  echo "clockface-$1-$machine-linux.tar.gz"
}

# What an archive holds in its folder, a line each, but the license texts
# in licenses/, which the NOTICE names.
holds=(LICENSE NOTICE README.md clockface clockface.1 licenses/)

missing_here() {
  port_lists_missing
}

# A draft's programs say so at the top of their notice, as notice.sh
# writes it: that of the first machine's archive is read.
draft_release() {
  local name notice
  name=$(contents_name "$1" static) || return 1
  notice=$(tar -xzOf "$1/$name" "${name%.tar.gz}/NOTICE" 2>/dev/null) || return 1
  [[ $notice == 'DRAFT, NOT TO PUBLISH.'* ]]
}

make_files() {
  local machine libc serves dir program
  arch_fields "$1" machine libc serves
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

check_file() {
  local machine debian elf pie libc name listed program type headers status other qemu other_elf line
  arch_fields "$2" machine debian elf pie libc
  name=${1##*/}
  name=${name%.tar.gz}
  tar -xzf "$1" -C "$work"
  check_notice "$work/$name" "$debian" "$name"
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
  built_for "$program" "$elf" || fail "$name: not built for $elf"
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
  while IFS= read -r line; do
    arch_fields "$line" other=machine qemu other_elf=elf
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
