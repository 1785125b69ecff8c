# shellcheck shell=bash
# The source archive, clockface-VERSION.tar.gz: the last commit's files,
# those that other kinds add at its top (packaging/source/source.cmake),
# and MANIFEST, which lists them all.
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

# The archive unpacks as clockface-VERSION/ alone, its MANIFEST lists
# exactly the files it holds, and its build configures, its version that
# of the release.
check_file() {
  local name=${1##*/} listing
  listing=$(tar -tzf "$1")
  [ "$(cut -d/ -f1 <<<"$listing" | sort -u)" = "${name%.tar.gz}" ] ||
    fail "$name holds more than ${name%.tar.gz}/"
  diff <(sed -n "s|^${name%.tar.gz}/\(.*[^/]\)\$|\1|p" <<<"$listing" | sort) \
    <(tar -xzOf "$1" "${name%.tar.gz}/MANIFEST") ||
    fail "$name: its MANIFEST does not list exactly the files it holds"
  layout_files >/dev/null
  [ "$(build_fact "$work/layout" version)" = "$version" ] ||
    fail "$name builds version $(build_fact "$work/layout" version), not $version"
  echo "   unpacks as ${name%.tar.gz}/, as its MANIFEST lists it, and configures as $version"
}
