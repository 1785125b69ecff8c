# shellcheck shell=bash
# The source archive, clockface-VERSION.tar.gz: the last commit's files,
# and those that other kinds add at its top (packaging/source/source.cmake).
# shellcheck source=packaging/contract.sh
. "${BASH_SOURCE[0]%/*}/../contract.sh"

file_names() {
  echo "clockface-$1.tar.gz"
}

# Makes the archive in $out, from the release's configured build, and
# unpacks it as $src, from which the other kinds build.
make_files() {
  local archive
  archive=$(file_names "$version")
  run cmake --build "$work/dist" --target dist
  cp "$work/dist/$archive" "$out/"
  tar -xzf "$out/$archive" -C "$work"
  [ -d "$src" ] || fail "$archive does not unpack as $(basename "$src")"
}

# The archive unpacks as clockface-VERSION/ alone, and its build
# configures, its version that of the release.
check_file() {
  local name=${1##*/}
  [ "$(tar -tzf "$1" | cut -d/ -f1 | sort -u)" = "${name%.tar.gz}" ] ||
    fail "$name holds more than ${name%.tar.gz}/"
  layout_files >/dev/null
  [ "$(build_fact "$work/layout" version)" = "$version" ] ||
    fail "$name builds version $(build_fact "$work/layout" version), not $version"
  echo "   unpacks as ${name%.tar.gz}/, and configures as $version"
}
