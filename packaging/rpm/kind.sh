# shellcheck shell=bash
# The RPMs, clockface-VERSION-1.MACHINE.rpm, built by rpmbuild from the
# spec the source archive carries (clockface.spec.in, rpm.cmake) with the
# static program, which needs nothing of the system it goes into, for
# every line of tools/architectures whose packages column names rpm.
# shellcheck disable=SC2154 # set by the script that sources this

# The static program's kind, whose notice the RPMs carry: its checks, and
# then this kind's own functions in place of its.
# shellcheck source=packaging/static/kind.sh
. "$root/packaging/static/kind.sh"

file_names() {
  echo "clockface-$1-1.${2%%|*}.rpm"
}

# rpmbuild reads no macros of the user's: the release's own settings
# (release.macros) as --define, a HOME of its own and an environment of
# nothing else.
make_files() {
  local machine triplet macro body defines=()
  IFS='|' read -r machine triplet _ <<<"$1"
  while read -r macro body; do
    case $macro in '' | '#'*) continue ;; esac
    defines+=(--define "${macro#%} $body")
  done <"$src/packaging/rpm/release.macros"
  if [ "$machine" != "$(uname -m)" ]; then
    defines+=(--define "__strip $triplet-strip" --define "__objdump $triplet-objdump")
  fi
  run "${bare_env[@]}" "CMAKE_TOOLCHAIN_FILE=$work/toolchains/$(static_toolchain "$machine").cmake" \
    rpmbuild -tb --nodeps --with static --without check --target "$machine" \
    "${defines[@]}" --define "_topdir $work/rpm-$machine" \
    "$out/clockface-$version.tar.gz"
  cp "$work/rpm-$machine/RPMS/$machine/$(file_names "$version" "$1")" "$out/"
}

# The spec in the source archive is this release's, and rpmlint, with the
# project's configuration, finds neither an error nor a warning in it or
# in any RPM, in one run.
check_files() {
  local spec=$source/clockface.spec log=$work/rpmlint.log
  [ -f "$spec" ] || fail "the source archive holds no clockface.spec"
  grep -q "^Version: *$version\$" "$spec" || fail "clockface.spec is not for $version"
  grep -qxF "Source0:        $download/%{name}-%{version}.tar.gz" "$spec" ||
    fail "clockface.spec: Source0 is not the archive under $download"
  stoppable rpmlint -c "$root/packaging/rpm/rpmlint.toml" "$spec" "$@" >"$log" 2>&1 || true
  grep -q ' 0 errors, 0 warnings' "$log" || { cat "$log"; fail "rpmlint: clockface.spec ${*##*/}"; }
  echo "   rpmlint, with the spec: clean"
}

check_file() {
  local machine arch name unpacked requires program licensedir tag want runner
  IFS='|' read -r machine _ arch _ <<<"$2"
  name=${1##*/}
  [ "$(rpm -qp --qf '%{ARCH}' "$1" 2>/dev/null)" = "$machine" ] || fail "$name: not for $machine"
  unpacked=$work/unpacked
  mkdir "$unpacked"
  rpm2cpio "$1" | (cd "$unpacked" && cpio -idm --quiet)
  program=$unpacked/usr/bin/clockface
  # The static program, which asks nothing of the root it goes into: no
  # C library, no program interpreter, nothing but rpm's own features.
  static_program "$program" || fail "$name: its program is not static"
  requires=$(rpm -qpR "$1" 2>/dev/null)
  ! grep -qv '^rpmlib(' <<<"$requires" ||
    fail "$name asks for more than rpm's own features:"$'\n'"$requires"
  echo "   a static program; Requires: rpm's own features alone"
  mapfile -t listing < <(layout_files)
  licensedir=$(printf '%s\n' "${listing[@]}" | sed -n 's|/LICENSE$||p')
  [ -n "$licensedir" ] || fail "the source's build installs no LICENSE"
  check_notice "$unpacked/$licensedir" "$arch" "$name"
  # Its license is that of what the program holds, as the notice names
  # it, and it names the project's home.
  for tag in "LICENSE:$(notice_license "$unpacked/$licensedir/NOTICE")" "URL:$url"; do
    want=${tag#*:}
    [ "$(rpm -qp --qf "%{${tag%%:*}}" "$1" 2>/dev/null)" = "$want" ] ||
      fail "$name: ${tag%%:*} is $(rpm -qp --qf "%{${tag%%:*}}" "$1" 2>/dev/null), not $want"
  done
  # Its files but directories, as the build lists them, with the notice.
  diff <(rpm -qp --qf '[%{FILEMODES:perms} /%{FILENAMES}\n]' "$1" 2>/dev/null |
    sed -n 's|^[^d][^ ]* //||p' | sort) \
    <({ printf '%s\n' "${listing[@]}" "$licensedir/NOTICE"
      notice_texts "$unpacked/$licensedir/NOTICE" | sed "s|^|$licensedir/|"; } | sort) ||
    fail "$name holds other files"
  runner=$(launcher "$2")
  if [ -n "$runner" ]; then
    program_tests "$program" "$runner"
  elif [ "$(id -u)" -ne 0 ]; then
    echo "   not installed with rpm --root: that needs root, and this is $(id -un)"
    program_tests "$program" ""
  else
    # Installed into a root of its own, run there, and removed, leaving
    # nothing behind.
    local rroot=$work/rpm-root before left
    local rpmroot=(rpm --root "$rroot" --dbpath /var/lib/rpm)
    # The directories a system has before any package is installed, as
    # its filesystem package makes them.
    mkdir -p "$rroot"/usr/{bin,share/{doc,licenses,man/man1}}
    before=$(cd "$rroot" && find . | sort)
    "${rpmroot[@]}" --initdb
    "${rpmroot[@]}" -i --nodeps --noscripts "$1" 2>"$work/rpm.log" ||
      { cat "$work/rpm.log"; fail "rpm -i $name"; }
    diff <(cd "$unpacked" && find . ! -type d | sort) \
      <(cd "$rroot" && find . ! -type d ! -path './var/*' | sort) ||
      fail "rpm -i put other files than the package's"
    program_tests "$rroot/usr/bin/clockface" ""
    "${rpmroot[@]}" -e clockface 2>"$work/rpm.log" || { cat "$work/rpm.log"; fail "rpm -e clockface"; }
    left=$(diff <(echo "$before") <(cd "$rroot" && find . ! -path './var' ! -path './var/*' | sort)) ||
      fail "rpm -e did not leave the root as it was: $left"
    echo "   installed with rpm --root, ran, removed: nothing left"
  fi
}
