#!/bin/sh
# The Debian package made from a build tree passes lintian: no error or
# warning tag, and no hardening or unneeded-section tag even among the
# informational and pedantic ones.
#
# usage: tests/package_lint.sh BUILD_DIR
build=$1
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed"
  exit 77
fi
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  echo "cpack failed"
  exit 1
}
deb=$(ls "$work"/*.deb)
# lintian refuses to run as root unless told that it may.
out=$(lintian --fail-on error,warning --allow-root -I --pedantic "$deb" 2>&1)
rc=$?
printf '%s\n' "$out"
if [ "$rc" -ne 0 ]; then
  echo "lintian found errors or warnings in $(basename "$deb")"
  exit 1
fi
if printf '%s\n' "$out" | grep -q -E 'hardening-|binary-has-unneeded-section'; then
  echo "lintian found the binary in $(basename "$deb") not hardened or not stripped"
  exit 1
fi
echo "$(basename "$deb"): lintian clean"
