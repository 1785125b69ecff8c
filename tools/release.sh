#!/usr/bin/env bash
# Makes the whole release of the last commit in one directory: the files
# of each kind of packaging/kinds, for each line of tools/architectures
# that the kind is made for, and SHA256SUMS over them all. The same
# commit and settings give the same bytes from any clone, directory,
# time, umask, time zone and locale.
#
# usage: tools/release.sh --contact 'NAME <ADDRESS>' --url URL
#                         [--packages] [-o DIR] [--replace]
#                         --sign KEY | --signer FINGERPRINT
#        tools/release.sh --draft [--contact ...] [--url URL]
#                         [--packages] [--only MACHINE] [-o DIR] [--replace]
#                         [--sign KEY | --signer FINGERPRINT]
#
#   --contact C  the maintainer the packages name, who answers the
#                notices' offer of source
#   --url URL    the project's home page; the release's files are
#                published under URL/releases/VERSION/
#   --draft      a release to test, not to publish: the placeholders
#                stand where a setting is not given, and each notice says
#                it is a draft
#   --only MACHINE
#                a draft of the files for this one machine of
#                tools/architectures alone, and the source archive: a
#                small release to test, which its CONTENTS says it holds
#   --packages   the source archive and the packages that the site's
#                repositories serve, alone: a release to upgrade from,
#                which tools/site.sh takes as an older release, never
#                as the newest
#   -o DIR       where the release goes (default build/release), when
#                the release is done: a DIR that is absent or empty; any
#                other is refused before anything is built; it is made
#                beside DIR, whose folder's path must have no blank
#   --replace    DIR may hold an earlier release, which this one replaces;
#                a file there that no release makes is still refused
#   --sign KEY   sign SHA256SUMS and the source archive with this OpenPGP
#                key, as SHA256SUMS.asc and clockface-VERSION.tar.gz.asc
#                (packaging/signature says how):
#                the project's, which packaging/signing-key names, but
#                for a draft; a release to publish is signed, or rebuilt
#   --signer FINGERPRINT
#                a rebuild, by anyone, of a release that the key of this
#                fingerprint signed: every file but the signatures, the
#                same bytes as the signed release's, as SHA256SUMS shows;
#                it signs nothing, and needs no key
#   -h, --help   print this
#
# It needs what tools/needs lists for "release", the cross compilers of
# tools/architectures, and what each kind's kind.sh says it lacks here.
# What is missing is named, with the command that installs it, before
# anything is built; a release that fails half way, or is stopped, leaves
# DIR as it was.
set -euo pipefail
# Globs take a release's hidden files too, as the Arch recipe's .SRCINFO.
shopt -s extglob dotglob
export LC_ALL=C TZ=UTC
umask 022
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/lib.sh"

dest=
key=
named=
contact=
url=
draft=OFF
replace=
packages=
only=
while [ $# -gt 0 ]; do
  case $1 in
  -o) check_value -o "a directory" "${@:2:1}"; dest=$2; shift 2 ;;
  --sign) check_value --sign "a key" "${@:2:1}"; key=$2; shift 2 ;;
  --signer) check_value --signer "a fingerprint" "${@:2:1}"; named=$2; shift 2 ;;
  --contact) check_value --contact "'NAME <ADDRESS>'" "${@:2:1}"; contact=$2; shift 2 ;;
  --url) check_value --url "a URL" "${@:2:1}"; url=$2; shift 2 ;;
  --draft) draft=ON; shift ;;
  --replace) replace=yes; shift ;;
  --packages) packages=yes; shift ;;
  --only) check_value --only "a machine" "${@:2:1}"; only=$2; shift 2 ;;
  -h | --help) help ;;
  *) refuse "unknown argument $1" ;;
  esac
done
if [ "$draft" = OFF ] && { [ -z "$contact" ] || [ -z "$url" ]; }; then
  refuse "a release to publish names its maintainer and home page (--contact and --url); --draft makes one to test"
fi
if [ "$draft" = OFF ] && [[ $url != https://* ]]; then
  refuse "a release to publish has a home page of https, whose files no one between can change: not --url $url"
fi
if [ -n "$only" ] && [ "$draft" = OFF ]; then
  refuse "--only makes a draft: a release to publish holds every machine's files"
fi
if [ -n "$only" ] && ! architecture "$only" >/dev/null; then
  refuse "--only $only is no machine of tools/architectures"
fi
if [ -n "$key" ] && [ -n "$named" ]; then
  refuse "--sign signs the release, and --signer rebuilds one that is signed: not both"
fi
if [ "$draft" = OFF ] && [ -z "$key$named" ]; then
  refuse "a release to publish is signed as it is made (--sign KEY), or rebuilt in its signer's name (--signer FINGERPRINT), which signs nothing"
fi
if [ -n "$named" ] && [[ ! $named =~ ^[0-9A-F]{40}$ ]]; then
  refuse "--signer takes a key's fingerprint, 40 digits and capitals A to F: not $named"
fi
dest=${dest:-$root/build/release}

# Succeeds when "$1" is a name that a release of this project gives a
# file, of any version, or the signature of its sums.
is_release_name() {
  local name
  while IFS= read -r name; do
    # shellcheck disable=SC2053 # a pattern
    [[ $1 == $name ]] && return
  done < <(release_files "$version_pattern"; release_signatures "$version_pattern")
  return 1
}

# DIR is absent or empty; with --replace, it may hold files that a
# release makes, as plain files. Anything else is the user's, and is
# refused before anything is made.
check_out() {
  local file others=()
  folder_entries "$dest" "$replace" "an earlier release" || return 0
  for file in "${entries[@]}"; do
    if [ ! -f "$dest/$file" ] || [ -L "$dest/$file" ] || ! is_release_name "$file"; then
      others+=("$file")
    fi
  done
  [ ${#others[@]} -eq 0 ] ||
    refuse "$dest holds files that no release makes, and is left as it is: ${others[*]}"
}
check_out

# A key that cannot sign is found out before anything is built.
if [ -n "$key" ]; then
  command -v gpg >/dev/null || fail "--sign needs gpg (on Debian: apt-get install gpg)"
  key=$(signing_key "$key")
  [ "$draft" = ON ] || check_project_key "$key"
  if ! gpg --batch --local-user "$key" --armor --detach-sign </dev/null >/dev/null 2>&1; then
    fail "the key $key cannot sign here: gpg --batch --local-user $key --detach-sign fails, as with a passphrase that no agent holds"
  fi
elif [ -n "$named" ] && [ "$draft" = OFF ]; then
  check_project_key "$named"
fi

# A release is made of the last commit of a checkout: an unpacked source
# archive cannot make one, and a change not committed would be left out.
require git:git
top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) || top=
if [ -z "$top" ] || [ "$(cd "$top" && pwd -P)" != "$(cd "$root" && pwd -P)" ]; then
  fail "a release is made from a git checkout, and $root is none (clone the project to make one)"
fi
changes=$(git -C "$root" status --porcelain) ||
  fail "git status fails in $root"
if [ -n "$changes" ]; then
  fail "a release is made of the last commit, and these changes in $root are not committed (commit or stash them):"$'\n'"$changes"
fi

# The work directory is in the nearest folder of DIR's that exists, so
# that the finished release moves into place; the folders between are
# made when it does. apt's package cache is kept there, built at the
# first look-up a kind makes.
base=$(dirname "$dest")
while [ ! -d "$base" ]; do base=$(dirname "$base"); done
base=$(cd "$base" && pwd)
# A folder that a kind cannot make its files in, as its unfit_folder
# says.
while IFS='|' read -r kind _; do
  kind_defines "$kind" unfit_folder || continue
  why=$(in_kind "$kind" unfit_folder "$base")
  [ -z "$why" ] || refuse "-o $dest: the release is made in $base, beside it, $why"
done < <(kinds)
make_work "$base"
# shellcheck disable=SC2034 # for apt_cached, in the kinds
apt_cache=$work

# What the release needs, from tools/needs, tools/architectures and the
# kinds.
mapfile -t needed < <(needs_of release; cross_needs)
lost=$(missing "${needed[@]}")
while IFS='|' read -r kind _; do
  lost+=$'\n'$(in_kind "$kind" missing_here)
done < <(kinds)
if [ -n "${lost//$'\n'/}" ]; then
  lost=$(sort -u <<<"$lost" | tr '\n' ' ')
  echo "$script: missing: ${lost# }" >&2
  echo "  on Debian: apt-get install ${lost# }" >&2
  if grep -q ':' <<<"$lost"; then
    echo "  (PACKAGE:ARCH after dpkg --add-architecture ARCH && apt-get update)" >&2
  fi
  exit 1
fi

mkdir "$work/out" "$work/tmp"
# Each step's output goes to a log of its own, whose end is shown if the
# step fails.
log=$work/step.log
# Every build is the same whoever makes it: no flags from the environment.
# Its temporary files, such as a compiler's, go in the release's own
# directory, and with it, even those of a compiler stopped half way.
clean_env=(env -u CXXFLAGS -u CPPFLAGS -u LDFLAGS -u CXX -u CMAKE_GENERATOR
  -u MAKEFLAGS -u DESTDIR "TMPDIR=$work/tmp")
run_env=("${clean_env[@]}")
settings=(-DCLOCKFACE_DRAFT="$draft" ${contact:+"-DCLOCKFACE_CONTACT=$contact"}
  ${url:+"-DCLOCKFACE_URL=$url"} ${key:+"-DCLOCKFACE_SIGNER=$key"} ${named:+"-DCLOCKFACE_SIGNER=$named"})

# The settings are checked by the build, before anything is built.
if ! stoppable "${clean_env[@]}" cmake -S "$root" -B "$work/dist" -DBUILD_TESTING=OFF \
  "${settings[@]}" >"$log" 2>&1; then
  # CMake folds its message at blanks: each one joined again, with the
  # option typed in place of the build's variable.
  why=$(awk '/^CMake Error/ { inside = 1; next }
    inside && /^  / { sub(/^ +/, ""); text = text == "" ? $0 : text " " $0; next }
    inside { exit } END { print text }' "$log")
  case $why in
  CLOCKFACE_CONTACT\ must* | CLOCKFACE_URL\ must*)
    why=${why/#CLOCKFACE_CONTACT/--contact}
    refuse "${why/#CLOCKFACE_URL/--url}" ;;
  esac
  tail -n 30 "$log" >&2
  fail "failed: cmake -S $root"
fi
if [ "$draft" = OFF ] && [ "$(build_fact "$work/dist" placeholders)" = ON ]; then
  refuse "the maintainer or the home page is a placeholder; --draft makes a release to test"
fi
version=$(build_fact "$work/dist" version)
# The packages and the archives are dated by the newest changelog entry,
# unless SOURCE_DATE_EPOCH says otherwise.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(build_fact "$work/dist" epoch)}

# The packages a release downloads are those of apt's lists: a release to
# publish takes them from lists brought up to date within the week, each
# of them, as any may be the one a package comes from: the oldest is
# the one that counts.
oldest_list=$(find "$(apt_lists)" -maxdepth 1 -name '*_Packages*' -printf '%T@ %f\n' | sort -n | first_line)
if [ -n "$oldest_list" ]; then
  updated=${oldest_list%%[. ]*}
  echo "apt's package lists: the oldest brought up to date $(stamp "$updated")"
  if [ "$draft" = OFF ] && [ $(($(date +%s) - updated)) -gt $((7 * 86400)) ]; then
    fail "apt's package list ${oldest_list#* } is more than a week old, and a release to publish takes the packages of today's: run apt-get update first, or make a --draft"
  fi
fi

# What each kind's make_files has, beside the helpers below: $work, the
# release's own directory; $out, where its files go; $src, where the
# source archive is unpacked, which the source kind makes first; $version;
# and a CMake toolchain file for each machine of the table,
# $work/toolchains/MACHINE.cmake.
out=$work/out
src=$work/clockface-$version
mkdir "$work/toolchains" "$work/home"
while IFS= read -r line; do
  arch_fields "$line" machine
  toolchain "$machine" "$work/toolchains/$machine.cmake"
done < <(architectures)

# Makes "$2" from the template "$1" as the build fills its own, with the
# facts of the release's build and the settings -DVAR=value that follow.
template() {
  local in=$1 out=$2
  shift 2
  run cmake -DBUILD="$work/dist" -DTEMPLATE="$in" -DOUT="$out" "$@" \
    -P "$src/cmake/template.cmake"
}

# Configures and builds $src in $1 with the toolchain file
# $work/toolchains/$2.cmake (a machine's, or one a kind made), with the
# options that follow.
build() {
  local dir=$1 machine=$2
  shift 2
  run cmake -S "$src" -B "$dir" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF "-DCMAKE_TOOLCHAIN_FILE=$work/toolchains/$machine.cmake" \
    "${settings[@]}" "$@"
  run cmake --build "$dir" -j "$(nproc)"
}

# For a kind's tool that reads settings of the user's: an
# environment of nothing else, with a HOME of its own.
# shellcheck disable=SC2034 # for the kinds' make_files
bare_env=(env -i "PATH=$PATH" "HOME=$work/home" "TMPDIR=$work/tmp" LC_ALL=C TZ=UTC
  "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH")

# Signs each file of release_signatures that is made and not signed yet.
sign_made() {
  local signature
  while IFS= read -r signature; do
    if [ -f "$work/out/${signature%"$signature_suffix"}" ] && [ ! -f "$work/out/$signature" ]; then
      run gpg --batch --local-user "$key" --armor --digest-algo "$signature_digest" \
        --output "$work/out/$signature" --detach-sign "$work/out/${signature%"$signature_suffix"}"
    fi
  done < <(release_signatures "$version")
}
# What a kind's make_files reads of the signature: the key's fingerprint,
# empty for a release not signed; a rebuild's is the fingerprint it
# names, and no signature is made.
# shellcheck disable=SC2034 # for the kinds' make_files
signer=${key:-$named}

# Each kind's files, the kinds in turn, as a kind may build on what one
# before it made; a kind's files side by side, as many at once as there
# are cores. A line as each is begun, a line a minute while it is made,
# and a line when it is done; each step logs into a file of its own,
# whose end is shown if it fails, which stops the others.
if [ -n "$packages" ]; then
  mapfile -t made_kinds < <(package_kinds)
else
  mapfile -t made_kinds < <(kinds | cut -d'|' -f1)
fi
# The lines of tools/architectures that the kind "$1" makes files for in
# this release: kind_lines', or, with --only, that machine's alone.
made_lines() {
  local line machine
  while IFS= read -r line; do
    arch_fields "$line" machine
    [ -z "$only" ] || [ -z "$machine" ] || [ "$machine" = "$only" ] || continue
    printf '%s\n' "$line"
  done < <(kind_lines "$1")
}
total=0
for kind in "${made_kinds[@]}"; do
  total=$((total + $(made_lines "$kind" | wc -l)))
done
# The step "$1": the files of the kind "$2" for the line "$3" of the
# table, its log $work/step-"$4".log.
make_step() {
  local log=$work/step-$4.log begun=$SECONDS
  echo "$1"
  ticking "$1" in_kind "$2" make_files "$3"
  echo "$1: made in $((SECONDS - begun)) s"
}
cores=$(nproc)
# Waits for one of the steps under way to end; fails if it failed,
# having stopped the others.
step_done() {
  step_ended && return
  stop_steps
  fail "failed: $ended_name"
}
made=0
for kind in "${made_kinds[@]}"; do
  while IFS= read -r line; do
    made=$((made + 1))
    while [ ${#step_names[@]} -ge "$cores" ]; do step_done; done
    arch_fields "$line" machine
    step="[$made/$total] $kind${machine:+ $machine}"
    begin_step "$step" make_step "$step" "$kind" "$line" "$made" </dev/null
  done < <(made_lines "$kind")
  while [ ${#step_names[@]} -gt 0 ]; do step_done; done
  # A file made once a release, the source archive, is signed as soon as
  # it is made: the recipes made after it fetch and check its signature.
  [ -z "$key" ] || sign_made
done

# What the release holds, as it says in its CONTENTS, which the sums
# cover; each file named there is the one made.
if [ -n "$packages" ]; then
  release_contents "$version" "${made_kinds[@]}" >"$work/out/CONTENTS"
else
  release_contents "$version" >"$work/out/CONTENTS"
fi
if [ -n "$only" ]; then
  while IFS='|' read -r kind name line; do
    machine=
    case $kind in clockface | fields) ;; *) arch_fields "$line" machine ;; esac
    [ -z "$machine" ] || [ "$machine" = "$only" ] || continue
    printf '%s|%s|%s\n' "$kind" "$name" "$line"
  done <"$work/out/CONTENTS" >"$work/CONTENTS" && mv "$work/CONTENTS" "$work/out/CONTENTS"
fi
while IFS='|' read -r _ name _; do
  [ -f "$work/out/$name" ] || fail "CONTENTS names $name, which the release did not make"
done < <(contents_files "$work/out")
(cd "$work/out" && sha256sum -- !(*"$signature_suffix") >SHA256SUMS)
# The signatures are never in SHA256SUMS: a release signed by one key
# has the same sums as any other it signs.
[ -z "$key" ] || sign_made

# Into DIR: with --replace, the earlier release there goes, and nothing
# else.
check_out
if [ -d "$dest" ]; then
  find "$dest" -mindepth 1 -maxdepth 1 -type f -delete
  mv "$out"/* "$dest/"
else
  mkdir -p "$(dirname "$dest")"
  mv "$out" "$dest"
fi
echo "release $version in $dest:"
[ -z "$named" ] || echo "a rebuild in the name of the key $named: it holds no signature, and SHA256SUMS is the signed release's"
(cd "$dest" && ls -l)
