#!/usr/bin/env bash
# Checks a release that tools/release.sh made: its checksums (and their
# signature, if it has one), that it holds what it should and nothing
# else, and then each file as its kind of packaging/kinds checks it, a
# test each, side by side as CTest runs them: every package and notice
# names the maintainer and home page, and the program of every static
# archive and package runs the native suite's program tests on this
# machine's architecture; on another, under qemu-user, it must do what
# the native program does on the corpus of the suite's cases, and runs
# the tests of what only its own architecture can show.
#
# usage: tools/release_check.sh [--contact C] [--url URL] [DIR]
#
#   DIR          the release (default build/release)
#   --contact C  the maintainer every package must name (default: the
#                native build's, in build/)
#   --url URL    the home page every package must name (default: the
#                native build's)
#   -h, --help   print this
#
# It needs what tools/needs lists for "check", and the native suite,
# which it builds in build/ if it is not there yet.
set -euo pipefail
export LC_ALL=C
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=tools/suite.sh
. "$(dirname "$0")/suite.sh"

dir=
contact=
url=
while [ $# -gt 0 ]; do
  case $1 in
  --contact) check_value --contact "'NAME <ADDRESS>'" "${@:2:1}"; contact=$2; shift 2 ;;
  --url) check_value --url "a URL" "${@:2:1}"; url=$2; shift 2 ;;
  -h | --help) help ;;
  -*) refuse "unknown option $1" ;;
  *) one_operand dir DIR "$1"; shift ;;
  esac
done
dir=${dir:-$root/build/release}
[ -f "$dir/SHA256SUMS" ] || fail "no release in $dir: it has no SHA256SUMS"
dir=$(cd "$dir" && pwd)

mapfile -t needed < <(needs_of check)
require "${needed[@]}"
make_work ""
native_suite
# The release at its word: what its CONTENTS says it holds.
version=$(contents_head "$dir" version) ||
  fail "no release in $dir: it has no CONTENTS that says what it holds"
# The maintainer and the home page that every package and notice names:
# those given, or the native build's settings.
contact=${contact:-$(build_fact "$root/build" contact)}
url=${url:-$(build_fact "$root/build" url)}
echo "== $dir: release $version; maintainer: $contact; home page: $url"

echo "== checksums and contents"
(cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "a checksum does not match"
signed=()
if [ -e "$dir/SHA256SUMS$signature_suffix" ]; then
  # Each made with a key of this GNUPGHOME, one key for all: it holds for
  # its file, and for nothing else.
  mapfile -t signed < <(contents_signatures "$dir")
  signers=()
  for signature in "${signed[@]}"; do
    data=$dir/${signature%"$signature_suffix"}
    [ -f "$dir/$signature" ] || fail "SHA256SUMS is signed, and ${data##*/} is not: no $signature"
    signer=$(signer_of "$dir/$signature" "$data" "$work/gpg") ||
      { cat "$work/gpg"; fail "the signature $signature does not verify"; }
    signers+=("$signer")
    { head -c 1 "$data" | tr '\000-\377' '\001-\377\000'; tail -c +2 "$data"; } >"$work/changed"
    gpg --batch --verify "$dir/$signature" "$work/changed" 2>/dev/null &&
      fail "the signature $signature holds for a changed ${data##*/} too"
  done
  [ "$(printf '%s\n' "${signers[@]}" | sort -u | wc -l)" -eq 1 ] ||
    fail "the release's signatures are not all by one key: ${signers[*]}"
  echo "   ${signed[*]}: good signatures by ${signers[0]}, refused for a changed byte"
fi
mapfile -t want < <(echo SHA256SUMS; contents_summed "$dir")
diff <(printf '%s\n' "${want[@]}" "${signed[@]}" | sort) <(cd "$dir" && ls -A) ||
  fail "the release does not hold exactly the files above"
sums_names "$dir/SHA256SUMS" >"$work/listed" || fail "SHA256SUMS has a line that is not a sum and a name"
diff <(printf '%s\n' "${want[@]:1}" | sort) "$work/listed" ||
  fail "SHA256SUMS does not cover exactly the other files"
echo "   ${#want[@]} files, each as SHA256SUMS has it"

# What each check reads: the facts, and the source archive unpacked.
mkdir "$work/source"
tar -xzf "$dir/$(contents_name "$dir" "$(kind_per release)")" -C "$work/source" --strip-components=1
# A draft release is one whose notices say so, all of them or none.
draft=no
notice=$(tar -xzOf "$dir/$(contents_name "$dir" "$(kind_per machine)")" \
  --wildcards '*/NOTICE')
[ "${notice:0:5}" != DRAFT ] || draft=yes
# The corpus that each program of another architecture is compared on,
# made once before the checks.
make_corpus "$work/corpus"
# apt's package cache, which the checks share, built once before them.
apt_cache=$work
apt_cached apt-cache stats >/dev/null
cat >"$work/facts" <<EOT
dir=$dir
version=$version
contact=$contact
url=$url
draft=$draft
source=$work/source
suite=$suite
corpus=$work/corpus
apt_cache=$apt_cache
EOT

# A test for each file of each kind, and for each kind that checks all
# its files in one run, named KIND or KIND MACHINE, in a CTest file of
# the check's own.
mkdir "$work/checks"
quoted() { printf '[==[%s]==]' "$1"; }
count=0
# Each kind the release holds is one this tree can check.
while IFS='|' read -r kind _; do
  grep -q "^$kind|" "$root/packaging/kinds" ||
    fail "$dir holds files of the kind $kind, which this tree's packaging/kinds does not know"
done < <(contents_files "$dir")
while IFS='|' read -r kind _; do
  [ -n "$(contents_files "$dir" "$kind")" ] || continue
  while IFS= read -r line; do
    arch_fields "$line" machine
    printf 'add_test(%s bash %s %s %s %s)\n' "$(quoted "$kind${machine:+ $machine}")" \
      "$(quoted "$root/tools/check_file.sh")" "$(quoted "$work/facts")" "$kind" \
      "$(quoted "$machine")"
    count=$((count + 1))
  done < <(contents_lines "$dir" "$kind")
  if kind_defines "$kind" check_files; then
    printf 'add_test(%s bash %s %s %s all)\n' "$(quoted "$kind: all at once")" \
      "$(quoted "$root/tools/check_file.sh")" "$(quoted "$work/facts")" "$kind"
    count=$((count + 1))
  fi
done < <(kinds) >"$work/checks/CTestTestfile.cmake"
echo "== $count checks, $(nproc) at a time"
# CTest says each check's end; between them, a line a minute.
ticking "checks" ctest --test-dir "$work/checks" -j "$(nproc)" --output-on-failure ||
  fail "$dir: a check failed"
echo "release_check.sh: $dir is whole"
