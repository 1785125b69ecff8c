#!/usr/bin/env bash
# The manual page passes mandoc's lint with no message about the page, but
# the one on its .Os line.
#
# usage: tests/manual_lint.sh PAGE
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "manual_lint.sh: one manual page, please" >&2
  echo "usage: tests/manual_lint.sh PAGE" >&2
  exit 2
fi
page=$1
if ! command -v mandoc >/dev/null; then
  echo "mandoc is not installed"
  exit 77
fi
rc=0
out=$(mandoc -Tlint "$page" 2>&1) || rc=$?
# Notes about the machine's own manual database are not about this page.
# The page names its program and version in .Os on purpose: without it,
# man on Linux heads the page "BSD General Commands Manual".
about_page=$(printf '%s\n' "$out" | grep -v -e 'mandoc\.db' -e '^$' \
  -e ':[0-9]*:[0-9]*: STYLE: operating system explicitly specified: Os ' || true)
printf '%s\n' "$out"
# Status 1 is style messages alone, which are judged above.
if [ "$rc" -gt 1 ] || [ -n "$about_page" ]; then
  echo "mandoc -Tlint found fault with $page"
  exit 1
fi
echo "$page: lint clean"
