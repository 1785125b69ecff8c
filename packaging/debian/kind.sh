# shellcheck shell=bash
# The Debian packages, clockface_VERSION_ARCH.deb, made by cpack with the
# settings of debian.cmake, for every line of tools/architectures whose
# packages column names debian.
# shellcheck disable=SC2154 # set by the script that sources this

file_names() {
  local debian
  IFS='|' read -r _ _ debian _ <<<"$2"
  echo "clockface_$1_$debian.deb"
}

# A package for another architecture takes its Depends from that
# architecture's C library, which dpkg must know.
missing_here() {
  local machine debian
  while IFS='|' read -r machine _ debian _; do
    [ "$machine" = "$(uname -m)" ] || dpkg-query -W "libc6:$debian" >/dev/null 2>&1 ||
      echo "libc6:$debian"
  done < <(architectures debian)
}

make_files() {
  local machine debian
  IFS='|' read -r machine _ debian _ <<<"$1"
  build "$work/deb-$debian" "$machine"
  run cpack --config "$work/deb-$debian/CPackConfig.cmake" -G DEB \
    -B "$work/deb-$debian/package"
  cp "$work/deb-$debian/package/$(file_names "$version" "$1")" "$out/"
}

# lintian over every package, in one run: its start takes seconds. It
# leaves a file of its own in $TMPDIR: here the work directory.
check_files() {
  TMPDIR=$work stoppable lintian --fail-on error,warning --allow-root "$@" ||
    fail "lintian: ${*##*/}"
  echo "   lintian: clean"
}

check_file() {
  local machine triplet arch depends oldest needs field
  IFS='|' read -r machine triplet arch _ <<<"$2"
  [ "$(dpkg-deb -f "$1" Architecture)" = "$arch" ] || fail "$1: not Architecture: $arch"
  depends=$(dpkg-deb -f "$1" Depends)
  # What dpkg-shlibdeps found there: the C library, and on armhf also
  # libgcc_s, which has the ARM unwinder.
  [[ $depends =~ ^libc6\ \(\>=\ 2\.[0-9]+\)(,\ [a-z0-9.+-]+\ \(\>=\ [0-9.]+\))*$ ]] ||
    fail "$1: Depends: $depends"
  echo "   Depends: $depends"
  # No newer C library than packaging/kinds says the packages need.
  oldest=$(kinds | sed -n 's/^debian|[^|]*|2\.//p')
  needs=$(sed -n 's/^libc6 (>= 2\.\([0-9]*\)).*/\1/p' <<<"$depends")
  [ -n "$oldest" ] || fail "packaging/kinds names no oldest C library for debian"
  [ "$needs" -le "$oldest" ] ||
    fail "$1 needs libc6 2.$needs, but packaging/kinds says 2.$oldest"
  for field in "Maintainer:$contact" "Homepage:$url"; do
    [ "$(dpkg-deb -f "$1" "${field%%:*}")" = "${field#*:}" ] ||
      fail "$1: ${field%%:*}: $(dpkg-deb -f "$1" "${field%%:*}"), not ${field#*:}"
  done
  mkdir "$work/root"
  dpkg-deb -x "$1" "$work/root"
  check_hardened "$work/root/usr/bin/clockface" "${1##*/}"
  local runner
  runner=$(launcher "$2")
  program_tests "$work/root/usr/bin/clockface" "${runner:+$runner -L /usr/$triplet}"
}
