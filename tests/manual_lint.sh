#!/bin/sh
# The manual page passes mandoc's lint with no message about the page.
page=$1
if ! command -v mandoc >/dev/null; then
  echo "mandoc is not installed"
  exit 77
fi
out=$(mandoc -Tlint "$page" 2>&1)
rc=$?
# Notes about the machine's own manual database are not about this page.
about_page=$(printf '%s\n' "$out" | grep -v 'mandoc\.db' | grep -v '^$')
printf '%s\n' "$out"
if [ "$rc" -ne 0 ] || [ -n "$about_page" ]; then
  echo "mandoc -Tlint found fault with $page"
  exit 1
fi
echo "$page: lint clean"
