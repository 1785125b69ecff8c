#!/usr/bin/env bash
# The manual page passes mandoc's lint with no message about the page, but
# the one style note on its .Os line (see below). Status 77 where mandoc
# is not installed, which the suite counts as skipped.
#
# usage: tests/manual_lint.sh PAGE
#
#   PAGE        the manual page, in mdoc
#   -h, --help  print this
set -euo pipefail
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/../tools/lib.sh"
take_operands "$@"
[ ${#operands[@]} -eq 1 ] || refuse "one PAGE is needed"
page=${operands[0]}
if ! command -v mandoc >/dev/null; then
  echo "mandoc is not installed"
  exit 77
fi
rc=0
out=$(mandoc -Tlint "$page" 2>&1) || rc=$?
# Notes about the machine's own manual database are not about this page.
# The page names its program and version in .Os on purpose, as Linux
# manual pages name theirs in the footer: an empty .Os leaves the footer
# to the formatter, which on Debian 12 is "BSD" under man (groff) and
# "Debian" under mandoc. mandoc notes a given .Os as a matter of style,
# the one message let through.
about_page=$(printf '%s\n' "$out" | grep -v -e 'mandoc\.db' -e '^$' \
  -e ':[0-9]*:[0-9]*: STYLE: operating system explicitly specified: Os ' || true)
printf '%s\n' "$out"
# Status 1 is style messages alone, which are judged above.
if [ "$rc" -gt 1 ] || [ -n "$about_page" ]; then
  echo "mandoc -Tlint found fault with $page"
  exit 1
fi
echo "$page: lint clean but for the .Os style note"
