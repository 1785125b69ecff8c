# shellcheck shell=bash
# What every script of the project shares. A script sources it first:
#
#   . "$(dirname "$0")/../tools/lib.sh"
#
# and then has $script (its file name, for messages), $root (the top of
# the source tree), usage, refuse and fail, a value check for its
# options, directories of its own that go at exit, the packages it needs,
# the release's architectures, the values a build computed, and a stop
# at once on HUP, INT and TERM.

script=${0##*/}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Prints the script's usage: its header comment from the "# usage:" line
# to the header's end.
usage() {
  sed -n '/^# usage:/,/^[^#]/{/^#/s/^# \{0,1\}//p;}' "$0"
}

# Prints the script's help: its whole header comment, which says first
# what the script is for, then its usage, and what the script's own
# help_more prints, if it has one; exits 0.
help() {
  sed -n '2,/^[^#]/{/^# shellcheck/d;/^#/s/^# \{0,1\}//p;}' "$0"
  if declare -F help_more >/dev/null; then help_more; fi
  exit 0
}

# Refuses the command line: the reason, then the usage, on standard
# error, and status 2.
refuse() {
  echo "$script: $1" >&2
  usage >&2
  exit 2
}

# Stops the script with the reason, and status 1.
fail() {
  echo "$script: $1" >&2
  exit 1
}

# Refuses option "$1" unless a value follows it that is neither empty
# nor the next option: "$2" says what it takes, and the value, if there
# is one, is "$3".
check_value() {
  if [ $# -lt 3 ] || [ -z "$3" ]; then refuse "$1 needs $2"; fi
  case $3 in -*) refuse "$1 needs $2, not the option $3" ;; esac
}

# Sets the variable named "$1" to "$3", the script's one argument "$2",
# refusing a second one.
one_operand() {
  [ -z "${!1}" ] || refuse "one $2 at most, not '${!1}' and '$3'"
  printf -v "$1" '%s' "$3"
}

# Reads a command line of operands alone, with -h or --help, into the
# array operands.
operands=()
take_operands() {
  while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) help ;;
    -*) refuse "unknown option $1" ;;
    *) operands+=("$1"); shift ;;
    esac
  done
}

# The directories the script made, which the EXIT trap removes, and the
# lock file it holds (take_turn), which goes too; the trap first stops
# the steps still under way (stop_steps), as when one of them failed.
made_dirs=()
turn_file=
remove_made() {
  stop_steps
  [ ${#made_dirs[@]} -eq 0 ] || rm -rf -- "${made_dirs[@]}"
  [ -z "$turn_file" ] || rm -f -- "$turn_file" 2>/dev/null || true
}
trap remove_made EXIT

# Makes the directory "$2", with mode "$1", which must not be there yet,
# and has it removed at exit. Fails, leaving it, if it is there: a script
# never removes what it did not make.
own_dir() {
  mkdir -m "$1" -- "$2" 2>/dev/null || return 1
  made_dirs+=("$2")
}

# The guard of a folder "$1" that a script writes into: absent or empty,
# it succeeds; a path that is no directory (nor a link to one) is
# refused, and so is one that another user owns, or that others than its
# owner may write, who could change what the script wrote there; and one
# that holds anything unless "$2" is not empty (--replace), which
# replaces "$3" (such as "an earlier release"). Then it sets $entries
# to what the folder holds, sorted, for the script to hold to what it
# may replace; it fails if it holds nothing. Every refusal comes before
# anything is made, and leaves it as it is.
entries=()
folder_entries() {
  local owner mode
  entries=()
  [ -e "$1" ] || [ -L "$1" ] || return 1
  [ -d "$1" ] || refuse "$1 is not a directory, and is left as it is"
  read -r owner mode <<<"$(stat -Lc '%u %a' -- "$1")"
  [ "$owner" = "$(id -u)" ] ||
    refuse "$1 belongs to $(stat -Lc %U -- "$1"), not to $(id -un), and is left as it is: name a directory of your own"
  [ $((8#$mode & 8#022)) -eq 0 ] ||
    refuse "$1 may be written by others than its owner (mode $mode), and is left as it is: name a directory that only you may write (chmod go-w)"
  mapfile -d '' -t entries < <(find "$1/" -mindepth 1 -maxdepth 1 -printf '%P\0' | sort -z)
  [ ${#entries[@]} -gt 0 ] || return 1
  [ -n "$2" ] ||
    refuse "$1 is not empty, and is left as it is: name an absent or empty directory, or add --replace to replace $3 there"
}

# Sets $work to a new directory of the script's own in "$1" (default
# $TMPDIR, else /tmp), removed at exit.
make_work() {
  local parent=${1:-${TMPDIR:-/tmp}} name=${script##*/}
  work=$parent/.clockface-${name%.sh}.$$.$RANDOM
  own_dir 700 "$work" || fail "cannot make a work directory in $parent"
}

# Prints the first line of its input, which it reads to the end. In a
# pipe under pipefail, head -n 1 (or grep -q) may close the pipe while
# the writer before it still writes, which then dies of SIGPIPE and
# fails the pipeline; this reader never closes it early. A grep -q of a
# command's output reads a here-string of it, for the same reason.
first_line() {
  sed -n 1p
}

# Prints the words COMMAND:PACKAGE that tools/needs lists for each user
# named, and then those of each kind's own packaging/KIND/needs, where
# it has one, in the order of packaging/kinds; one a line.
needs_of() {
  local kind table tables=("$root/tools/needs") who words
  while IFS='|' read -r kind _; do
    tables+=("$root/packaging/$kind/needs")
  done < <(kinds)
  for table in "${tables[@]}"; do
    [ -f "$table" ] || continue
    while read -r who words; do
      case $who in '' | '#'*) continue ;; esac
      if [[ " $* " == *" $who "* ]]; then
        read -r -a words <<<"$words"
        printf '%s\n' "${words[@]}"
      fi
    done <"$table"
  done
}

# Prints the words COMMAND:PACKAGE of the cross compilers for every
# architecture of tools/architectures: this machine's own comes with g++.
cross_needs() {
  local line machine triplet
  while IFS= read -r line; do
    arch_fields "$line" machine triplet
    if [ "$machine" = "$(uname -m)" ]; then
      echo "$triplet-g++:g++"
    else
      echo "$triplet-g++:g++-$triplet"
    fi
  done < <(architectures)
}

# Prints, sorted and one a line, the Debian packages that bring what is
# missing here, of the words COMMAND:PACKAGE (or /FILE:PACKAGE).
missing() {
  local need what
  for need in "$@"; do
    what=${need%%:*}
    if [ "${what#/}" != "$what" ]; then
      [ -e "$what" ] && continue
    else
      command -v "$what" >/dev/null && continue
    fi
    echo "${need#*:}"
  done | sort -u
}

# Stops the script, saying what to install, unless it has the commands
# of missing()'s words "$@".
require() {
  local packages
  packages=$(missing "$@" | tr '\n' ' ')
  [ -z "$packages" ] ||
    fail "missing: ${packages% }"$'\n'"  on Debian: apt-get install ${packages% }"
}

# The names of the fields of tools/architectures, in their order, as its
# header names them: each line "#   NAME  what it is" there.
mapfile -t architecture_fields < <(sed -n '/The fields, parted by/,/^[^#]/s/^#   \([a-z]\{1,\}\) .*/\1/p' \
  "$root/tools/architectures")

# Sets each variable named after "$1", a line of tools/architectures, to
# that line's field of its name (machine, triplet, debian, qemu, elf,
# pie, libc, packages, serves: the header's names), or, for a word
# VARIABLE=FIELD, the variable VARIABLE to the field FIELD; the caller's
# local variables of those names. An empty line, as a kind made once a
# release has in a CONTENTS, gives each an empty value. The one reader
# of the table's fields, so that a field added or moved changes nothing
# that reads the others.
arch_fields() {
  local -a values
  local word i
  IFS='|' read -r -a values <<<"$1"
  for word in "${@:2}"; do
    for i in "${!architecture_fields[@]}"; do
      if [ "${architecture_fields[i]}" = "${word#*=}" ]; then
        printf -v "${word%%=*}" '%s' "${values[i]:-}"
        continue 2
      fi
    done
    fail "tools/architectures has no field ${word#*=}"
  done
}

# Prints the release's architectures, one a line, from tools/architectures,
# whose header names the fields; only those packaged as "$1", a kind of
# packaging/kinds, if it is given. Read one's fields with arch_fields.
architectures() {
  local line packages
  while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    if [ -n "${1:-}" ]; then
      arch_fields "$line" packages
      [[ " $packages " == *" $1 "* ]] || continue
    fi
    printf '%s\n' "$line"
  done <"$root/tools/architectures"
}

# Prints the line of architectures() whose machine, triplet or Debian
# name is "$1"; fails if there is none.
architecture() {
  local line machine triplet debian
  while IFS= read -r line; do
    arch_fields "$line" machine triplet debian
    if [ "$machine" = "$1" ] || [ "$triplet" = "$1" ] || [ "$debian" = "$1" ]; then
      printf '%s\n' "$line"
      return
    fi
  done < <(architectures "")
  return 1
}

# Prints the kinds of file a release holds, from packaging/kinds, one a
# line, in the order they are made. Read one with
#   IFS='|' read -r kind per libc
kinds() {
  local line
  while IFS= read -r line; do
    case $line in '' | '#'*) continue ;; esac
    printf '%s\n' "$line"
  done <"$root/packaging/kinds"
}

# Prints the first kind of packaging/kinds made "$1" (release: once a
# release, as the source archive, from which the others are built;
# machine: for every line of the table, as the static programs).
kind_per() {
  local kind per
  while IFS='|' read -r kind per _; do
    if [ "$per" = "$1" ]; then
      echo "$kind"
      return
    fi
  done < <(kinds)
  fail "packaging/kinds has no kind made per $1"
}

# Prints the oldest C library that the programs of the kind "$1" need,
# as packaging/kinds has it (none: any).
kind_libc() {
  local kind libc
  while IFS='|' read -r kind _ libc; do
    [ "$kind" != "$1" ] || echo "$libc"
  done < <(kinds)
}

# Prints the lines of tools/architectures that the kind "$1" makes files
# for, one a line: one empty line for a kind made once a release.
kind_lines() {
  local kind per
  while IFS='|' read -r kind per _; do
    [ "$kind" = "$1" ] || continue
    case $per in
    release) echo ;;
    machine) architectures ;;
    package) architectures "$1" ;;
    esac
    return
  done < <(kinds)
  return 1
}

# Runs "$2" and the words after it with the kind "$1"'s
# packaging/KIND/kind.sh sourced, in a shell of its own, which removes
# the directories it made (own_dir) when it ends, and stops at once on
# HUP, INT and TERM: packaging/contract.sh says what a kind defines,
# and what it reads.
in_kind() {
  (
    made_dirs=() turn_file=
    trap remove_made EXIT
    stop_on_signals
    # shellcheck source=/dev/null
    . "$root/packaging/$1/kind.sh"
    if [ "$2" = missing_here ] && ! declare -F missing_here >/dev/null; then return; fi
    "${@:2}"
  )
}

# Prints the names of the files that the kind "$1" makes for the version
# "$2" and the line "$3" of tools/architectures (none for a kind made
# once a release), one a line.
release_name() {
  in_kind "$1" file_names "$2" "${3:-}"
}

# Prints the names of the files a release of the version "$1" holds but
# the signature, SHA256SUMS first, then CONTENTS, one a line; a pattern
# for "$1" makes each name a pattern. Only the files of the kinds named
# after it, if any are.
release_files() {
  echo SHA256SUMS
  echo CONTENTS
  release_contents "$@" | sed 1,2d | cut -d'|' -f2
}

# A release says what it holds, in its file CONTENTS, which SHA256SUMS
# lists: a first line clockface|VERSION|whole, or |packages for a release
# of its packages alone; a line fields|NAME... of the names of the
# fields of tools/architectures; then a line KIND|NAME|LINE for each
# other file, its kind of packaging/kinds and the line of
# tools/architectures it was made for (empty for a kind made once a
# release), as the tables were when it was made. The site and its check take a release at its word
# from it, never from the tables of the day, which may have changed
# since. This prints the CONTENTS of a release of the version "$1" as
# the tables make one now; of the kinds named after it alone, if any
# are, as a release of its packages alone.
release_contents() {
  local kind line name
  echo "clockface|$1|$([ $# -le 1 ] && echo whole || echo packages)"
  (IFS='|' && echo "fields|${architecture_fields[*]}")
  while IFS='|' read -r kind _; do
    [ $# -le 1 ] || [[ " ${*:2} " == *" $kind "* ]] || continue
    while IFS= read -r line; do
      while IFS= read -r name; do
        printf '%s|%s|%s\n' "$kind" "$name" "$line"
      done < <(release_name "$kind" "$1" "$line")
    done < <(kind_lines "$kind")
  done < <(kinds)
}

# How the release's files are signed, as packaging/signature says: the
# suffix of a signature's file name, and the digest it is made with.
signature_suffix=$(sed -n 's/^suffix //p' "$root/packaging/signature")
# shellcheck disable=SC2034 # for the scripts that sign
signature_digest=$(sed -n 's/^digest //p' "$root/packaging/signature")

# A version's grammar, once, as a pattern: a digit, then digits, letters
# and .+~, as the packages' versions are, nothing that a page, a path or
# a command would read as more.
shopt -s extglob
version_pattern='[0-9]*([0-9A-Za-z.+~])'

# Prints the field "$2" (version, or held: whole or packages) of the first
# line of the CONTENTS of the release in "$1"; fails if that is not of
# the form, or the version not of its grammar.
contents_head() {
  local name version held
  IFS='|' read -r name version held <"$1/CONTENTS" 2>/dev/null || return 1
  # shellcheck disable=SC2053 # a pattern
  [ "$name" = clockface ] && [[ $version == $version_pattern ]] || return 1
  case $held in whole | packages) ;; *) return 1 ;; esac
  case $2 in version) echo "$version" ;; held) echo "$held" ;; esac
}

# Prints the lines KIND|NAME|LINE of the CONTENTS of the release in "$1";
# of the kind "$2" alone, if it is given. Each LINE is given with the
# fields of tools/architectures as they are now, by their names, from
# the fields the release recorded: one the release lacks is empty.
contents_files() {
  local kind name line field i
  local -a recorded=() values=() now
  local -A value=()
  while IFS='|' read -r kind name line; do
    case $kind in
    clockface) continue ;;
    fields)
      IFS='|' read -r -a recorded <<<"$name${line:+|$line}"
      continue
      ;;
    esac
    [ -z "${2:-}" ] || [ "$kind" = "$2" ] || continue
    if [ -n "$line" ] && [ ${#recorded[@]} -gt 0 ]; then
      IFS='|' read -r -a values <<<"$line"
      value=()
      for i in "${!recorded[@]}"; do value[${recorded[i]}]=${values[i]:-}; done
      now=()
      for field in "${architecture_fields[@]}"; do now+=("${value[$field]:-}"); done
      line=$(IFS='|' && echo "${now[*]}")
    fi
    printf '%s|%s|%s\n' "$kind" "$name" "$line"
  done <"$1/CONTENTS"
}

# Prints the names of the files that the release in "$1" says it holds
# and sums, one a line: CONTENTS, and each file it names; the files its
# SHA256SUMS lists.
contents_summed() {
  echo CONTENTS
  contents_files "$1" | cut -d'|' -f2
}

# Prints the lines of tools/architectures, as they were, that the release
# in "$1" holds files of the kind "$2" for, each once: one empty line for
# a kind made once a release.
contents_lines() {
  contents_files "$1" "$2" | cut -d'|' -f3- | awk '!seen[$0]++'
}

# Prints the machine of each line of tools/architectures on its input,
# one a line: an empty line for an empty one.
machines_of() {
  local line machine
  while IFS= read -r line; do
    arch_fields "$line" machine
    printf '%s\n' "$machine"
  done
}

# Prints the name of the first file of the kind "$2" that the release in
# "$1" holds for the machine of the line "$3" of tools/architectures, or
# the machine "$3" (empty: a kind made once a release); with no "$3",
# the first file of the kind it holds.
contents_name() {
  local kind name line machine want=${3:-}
  [[ $want != *'|'* ]] || arch_fields "$want" want=machine
  while IFS='|' read -r kind name line; do
    arch_fields "$line" machine
    if [ $# -lt 3 ] || [ "$machine" = "$want" ]; then
      echo "$name"
      return
    fi
  done < <(contents_files "$1" "$2")
  return 1
}

# Prints the lines of tools/architectures, as the releases in "$2" and
# after it held them, for which any of them holds files of the kind "$1",
# one for each machine, in the order the releases are given.
releases_lines() {
  local kind=$1 dir line machine
  local -A seen=()
  shift
  while IFS= read -r line; do
    arch_fields "$line" machine
    [ -z "${seen[m$machine]-}" ] || continue
    seen[m$machine]=1
    printf '%s\n' "$line"
  done < <(for dir; do contents_lines "$dir" "$kind"; done)
}

# Prints the names of the signatures that the signed release in "$1"
# holds, as its CONTENTS says: release_signatures' for what it holds.
contents_signatures() {
  local kind name line
  echo "SHA256SUMS$signature_suffix"
  while IFS='|' read -r kind name line; do
    [ -n "$line" ] || echo "$name$signature_suffix"
  done < <(contents_files "$1")
}

# Prints the names of the signatures that a signed release of the version
# "$1" holds, one a line, each the name of the file it signs with the
# suffix of packaging/signature:
# that of SHA256SUMS, and that of each file made once a release, the
# source archive, which a packager's tools check on its own (Debian's
# uscan, Arch's makepkg, Fedora's gpgverify). None is in SHA256SUMS.
release_signatures() {
  local kind per
  echo "SHA256SUMS$signature_suffix"
  while IFS='|' read -r kind per _; do
    if [ "$per" = release ]; then
      release_name "$kind" "$1" "" | while IFS= read -r name; do echo "$name$signature_suffix"; done
    fi
  done < <(kinds)
}

# Succeeds when a repository of the site serves the packages of the kind
# "$1": its kind.sh defines make_repository.
has_repository() {
  kind_defines "$1" make_repository
}

# Succeeds when the kind.sh of the kind "$1" defines the function "$2".
kind_defines() {
  in_kind "$1" declare -F "$2" >/dev/null
}

# Prints the kinds of a release of the packages alone (tools/release.sh
# --packages), one a line, in the order they are made: each made once a
# release, as the source archive that the others are built from, and
# each whose packages a repository of the site serves.
package_kinds() {
  local kind per
  while IFS='|' read -r kind per _; do
    if [ "$per" = release ] || has_repository "$kind"; then
      echo "$kind"
    fi
  done < <(kinds)
}

# Prints the versions of its input, a line each, oldest first, as the
# packages' own tools order them: 1.0.9 before 1.0.10, a ~ before all
# else, 1.0.0~rc1 before 1.0.0.
by_version() {
  sort -V
}

# Prints the names of the files the SHA256SUMS "$1" lists, one a line,
# from its lines of a sum, two blanks and a name without a slash; fails
# if a line is of any other form.
sums_names() {
  local line
  while IFS= read -r line; do
    [[ $line =~ ^[0-9a-f]{64}\ \ ([^/]+)$ ]] || return 1
    printf '%s\n' "${BASH_REMATCH[1]}"
  done <"$1"
}

# Prints the fingerprint of the secret key "$1" of gpg's keyring, which
# is to sign: fails, saying why, where gpg has no such key or more than
# one, or where the key cannot sign now, as when it has expired.
signing_key() {
  local facts count validity expires capabilities
  facts=$(gpg --batch --with-colons --list-secret-keys -- "$1" 2>/dev/null) ||
    fail "gpg has no secret key '$1' (GNUPGHOME=${GNUPGHOME:-~/.gnupg}: gpg --list-secret-keys shows those it has)"
  count=$(grep -c '^sec:' <<<"$facts")
  [ "$count" -eq 1 ] || fail "'$1' names $count secret keys of gpg's: name one by its fingerprint"
  IFS=: read -r _ validity _ _ _ _ expires _ _ _ _ capabilities _ <<<"$(grep '^sec:' <<<"$facts")"
  case $validity in
  e) fail "the key '$1' expired on $(date -u -d "@$expires" +%F), and signs nothing" ;;
  r) fail "the key '$1' is revoked, and signs nothing" ;;
  esac
  # The whole key's capabilities, in capitals, are those it has now.
  [[ $capabilities == *S* ]] || fail "the key '$1' has no part that can sign now, and signs nothing"
  awk -F: '$1 == "fpr" { print $10; exit }' <<<"$facts"
}

# Prints the fingerprint of the project's signing key, which
# packaging/signing-key names on a line of its own; none while it names
# none.
project_key() {
  sed -n '/^[0-9A-F]\{40\}$/p' "$root/packaging/signing-key" | first_line
}

# Fails unless the key of the fingerprint "$1" is the project's, which
# alone signs a release or a site to publish.
check_project_key() {
  local named
  named=$(project_key)
  [ -n "$named" ] ||
    fail "packaging/signing-key names no signing key of the project's yet (RELEASING.md says how to make it): only a draft (--draft) is signed by another key"
  [ "$1" = "$named" ] ||
    fail "the key $1 is not the project's, $named, which packaging/signing-key names: only a draft (--draft) is signed by another key"
}

# Succeeds when "$1" is a good signature of the file "$2" made by the key
# whose primary fingerprint is "$3", or by a subkey of it.
signed_by() {
  [ "$(signer_of "$1" "$2")" = "$3" ]
}

# Prints the primary fingerprint of the key that made "$1", a good
# signature of the file "$2", or fails if it is none; gpg's own words go
# to the file "$3" (default: nowhere). A signature counts only where it
# is one, good and valid, by a key (or subkey) neither revoked nor
# expired, and not expired itself.
signer_of() {
  gpg --batch --status-fd 1 --verify -- "$1" "$2" 2>"${3:-/dev/null}" |
    awk '$1 != "[GNUPG:]" { next }
      $2 == "NEWSIG" { signatures++ }
      $2 == "GOODSIG" { good++ }
      $2 == "VALIDSIG" { valid++; signer = $NF }
      $2 ~ /^(BADSIG|ERRSIG|EXPSIG|EXPKEYSIG|REVKEYSIG|KEYREVOKED)$/ { refused = 1 }
      END { if (signatures != 1 || good != 1 || valid != 1 || refused) exit 1; print signer }'
}

# Succeeds when the program "$1" is built for the machine that readelf
# names "$2", as tools/architectures has it in its elf field: the end of
# readelf's Machine line, which may say more before it ("Intel 80386",
# "Advanced Micro Devices X86-64").
built_for() {
  local said
  said=$(readelf -h "$1" 2>/dev/null | sed -n 's/^ *Machine: *//p') || return 1
  [ "$said" = "$2" ] || [[ $said == *" $2" ]]
}

# Succeeds when the program "$1" is static: it asks for no program
# interpreter and needs no shared library.
static_program() {
  local headers dynamic
  headers=$(readelf -lW "$1") && dynamic=$(readelf -dW "$1") || return 1
  [[ $headers != *'program interpreter'* && $dynamic != *'(NEEDED)'* ]]
}

# Runs "$@" as stoppable does, after the words of the array run_env,
# where the script sets some, such as an env of its own; its output goes
# to the file $log, whose end is shown if it fails, which stops the
# script.
run_env=()
run() {
  if ! stoppable "${run_env[@]}" "$@" >"${log:?}" 2>&1; then
    tail -n 30 "$log" >&2
    fail "failed: $*"
  fi
}

# Prints the folder where apt keeps its package lists, ending in /.
apt_lists() {
  local lists=
  eval "$(apt-config shell lists Dir::State::lists/d)"
  echo "${lists:-/var/lib/apt/lists/}"
}

# Prints the time "$1", in seconds since 1970, as 2026-12-18T05:30:46Z.
stamp() { date -u -d "@$1" +%Y-%m-%dT%H:%M:%SZ; }

# Runs the apt tool "$1" with the words after it, its package cache kept
# in the folder $apt_cache, where the system may keep none (as container
# images do): it is built at the first call, not at every one.
apt_cached() {
  "$1" -o "Dir::Cache::pkgcache=${apt_cache:?}/pkgcache.bin" \
    -o "Dir::Cache::srcpkgcache=$apt_cache/srcpkgcache.bin" "${@:2}"
}

# Holds the dynamically linked program "$1", named "$2", to the hardening
# that distributions' toolchains give, as Debian's hardening-check reads
# it: PIE, a stack protector, fortified calls where it makes any that
# can be, read-only relocations and immediate binding. Control-flow
# protection, which some toolchains alone give, is not asked for. Fails,
# saying what it lacks.
check_hardened() {
  local said
  said=$(hardening-check --nocfprotection "$1" 2>/dev/null) ||
    fail "$2 is not hardened:"$'\n'"$said"
  echo "   hardened: PIE, stack protector, RELRO, immediate binding"
}

# Fails unless an object of the program built in the tree "$1", named
# "$2", calls the stack protector: a static program, once stripped, keeps
# no trace of it, and its C library's own calls are there either way.
check_protected_objects() {
  local object
  for object in "$1"/CMakeFiles/clockface.dir/src/*.o; do
    if grep -Eq ' UND __stack_chk_fail(_local)?$' <<<"$(readelf -sW "$object")"; then
      echo "   stack protector: in ${object##*/}"
      return
    fi
  done
  fail "$2 has no stack protector: no object of it calls __stack_chk_fail"
}

# Writes the CMake toolchain file "$2" for the machine "$1" of the table:
# its compiler, and for another machine than this one, that machine.
toolchain() {
  local line machine triplet
  line=$(architecture "$1") || fail "no architecture $1 in tools/architectures"
  arch_fields "$line" machine triplet
  printf 'set(CMAKE_CXX_COMPILER %s-g++)\n' "$triplet" >"$2"
  if [ "$machine" != "$(uname -m)" ]; then
    printf 'set(CMAKE_SYSTEM_NAME Linux)\nset(CMAKE_SYSTEM_PROCESSOR %s)\n' "$machine" >>"$2"
  fi
}

# Builds the target "$1" of the native build in build/, whose file is
# "$2", saying so as "$3": made first, or brought up to date with this
# tree, configured anew, as after a version bumped since it was built:
# else the work would be held to the older version's build.
native_build() {
  if [ -x "$2" ]; then
    echo "$script: bringing $3 in $root/build up to date"
  else
    echo "$script: first building $3 in $root/build"
  fi
  stoppable cmake -S "$root" -B "$root/build" >/dev/null
  ticking "building $3" cmake --build "$root/build" -j "$(nproc)" --target "$1" >/dev/null
}

# Prints the value "$2" that the build in "$1" computed (version, epoch,
# contact, url, draft), as its project-facts file holds it.
build_fact() {
  [ -f "$1/project-facts" ] || fail "$1 is no configured build tree: it has no project-facts"
  sed -n "s/^$2=//p" "$1/project-facts"
}

# HUP, INT and TERM end the script at once, whether sent to it alone or
# to its process group: what it started ends with it, and its EXIT trap
# removes its directories.
#
# The script runs each command that takes long as a step: in the
# background, in a process group of its own, so that one signal to the
# group stops it whole, with all that it started. bash runs a trap only
# once the command it waits for has ended, and a wait for a step is cut
# short by a signal: the trap then stops every step under way and leaves
# with 128 + the signal. A failure stops them too, as the script exits.
# A step of a subshell (a step's own, or a pipe's) stays in that
# subshell's group, which the script stops whole.
#
#   begin_step NAME COMMAND...  begins a step, and sets $step_pid to its
#                               process; COMMAND may be a function of the
#                               script's; its input is the caller's
#   step_ended [PID...]         waits for one of the steps PID... (by
#                               default, any under way) to end, and stops
#                               what it leaves running; sets $ended to
#                               its PID and $ended_name to its NAME;
#                               returns its exit status
#   stop_steps [PID...]         stops those steps (by default, all those
#                               under way): TERM to each group, then KILL
#                               to what of it still runs five seconds on
#                               ($CLOCKFACE_GRACE seconds, where that is
#                               set)
#   stoppable COMMAND...        runs a step and waits for it: its exit
#                               status is the command's

# The steps under way, by process: the NAME of each, and whether it has
# a process group of its own; a subshell begins with none of them.
declare -A step_names=() step_groups=()
steps_shell=$BASHPID
own_steps() {
  [ "$steps_shell" != "$BASHPID" ] || return 0
  step_names=() step_groups=()
  steps_shell=$BASHPID
}

# Sets $under to those of the processes "$@" (by default, all) that are
# steps under way.
under_way() {
  local pid
  under=()
  [ $# -gt 0 ] || set -- "${!step_names[@]}"
  for pid; do
    [ -z "${step_names[$pid]+set}" ] || under+=("$pid")
  done
}

# No variable of its own: the step sees the caller's as they are.
begin_step() {
  own_steps
  if [ "$BASHPID" = "$$" ]; then
    # Job control, for this one command alone: its process group.
    set -m
    "${@:2}" <&0 &
    set +m
    step_groups[$!]=1
  else
    "${@:2}" <&0 &
  fi
  step_pid=$!
  step_names[$step_pid]=$1
}

step_ended() {
  local status pid
  own_steps
  under_way "$@"
  [ ${#under[@]} -gt 0 ] || fail "no step is under way to wait for"
  while :; do
    # One that has ended already, which bash's wait -n misses where it
    # was begun under job control, is waited for by its process.
    ended=
    for pid in "${under[@]}"; do
      running "$pid" || { ended=$pid; break; }
    done
    status=0
    if [ -n "$ended" ]; then
      wait "$ended" || status=$?
      break
    fi
    wait -n -p ended "${under[@]}" 2>/dev/null || status=$?
    [ -z "$ended" ] || break
  done
  # shellcheck disable=SC2034 # for the caller
  ended_name=${step_names[$ended]-}
  # What the step leaves running of its group ends with it.
  if [ -n "${step_groups[$ended]-}" ]; then
    find_live_groups
    ! step_runs "$ended" || stop_steps "$ended"
  fi
  unset "step_names[$ended]" "step_groups[$ended]"
  return "$status"
}

# Sets $live_groups to the process groups that have a process running,
# not a zombie.
declare -A live_groups=()
find_live_groups() {
  local stat rest
  live_groups=()
  for stat in /proc/[0-9]*/stat; do
    read -r stat 2>/dev/null <"$stat" || continue
    # State, parent and group, after the command's name in parentheses.
    stat=${stat##*) }
    [ "${stat%% *}" != Z ] || continue
    rest=${stat#* * }
    live_groups[${rest%% *}]=1
  done
}

# Succeeds while a process of the step "$1" runs: one of its group, as
# find_live_groups last found them, or the step's own process where it
# has no group.
step_runs() {
  if [ -n "${step_groups[$1]-}" ]; then
    [ -n "${live_groups[$1]-}" ]
  else
    running "$1"
  fi
}

# Sends the signal "$1" to the step "$2": to its group, where it has one.
signal_step() {
  if [ -n "${step_groups[$2]-}" ]; then
    kill -s "$1" -- "-$2" 2>/dev/null || true
  else
    kill -s "$1" "$2" 2>/dev/null || true
  fi
}

stop_steps() {
  local pid still _
  own_steps
  under_way "$@"
  [ ${#under[@]} -gt 0 ] || return 0
  set -- "${under[@]}"
  for pid; do signal_step TERM "$pid"; done
  for _ in $(seq "$((${CLOCKFACE_GRACE:-5} * 10))"); do
    still=()
    find_live_groups
    for pid; do
      ! step_runs "$pid" || still+=("$pid")
    done
    [ ${#still[@]} -gt 0 ] || break
    sleep 0.1
  done
  for pid in "${still[@]}"; do signal_step KILL "$pid"; done
  for pid; do
    wait "$pid" 2>/dev/null || true
    unset "step_names[$pid]" "step_groups[$pid]"
  done
}

stoppable() {
  begin_step "$1" "$@" <&0
  step_ended "$step_pid"
}

# Runs "$@" as stoppable does, and says "   LABEL: still at it after N s"
# each minute it takes (each $CLOCKFACE_TICK seconds, where that is set),
# so that long work is never silent for long.
ticking() {
  # The step first, which sees none of the variables below.
  begin_step "$1" "${@:2}" <&0
  local label=$1 start=$SECONDS pid=$step_pid nap status
  while :; do
    begin_step "the tick" sleep "${CLOCKFACE_TICK:-60}" </dev/null
    nap=$step_pid
    status=0
    step_ended "$pid" "$nap" || status=$?
    if [ "$ended" != "$nap" ]; then
      stop_steps "$nap"
      return "$status"
    fi
    echo "   $label: still at it after $((SECONDS - start)) s"
  done
}

# Waits, saying it waits for "$2", until this shell holds the lock on the
# file "$1", made if absent, which it keeps until it ends, or until
# end_turn: a step that two runs cannot take at once is taken by one,
# then the other. The shell that holds it removes the file as it ends,
# so none is left behind; a waiter whose file was removed, or made anew,
# meanwhile tries again with the file that is there now.
take_turn() {
  while :; do
    [ -e "$1" ] || : >>"$1"
    if ! { exec {turn}<"$1"; } 2>/dev/null; then
      [ ! -e "$1" ] || fail "cannot read the lock $1"
      continue
    fi
    if ! flock -n "$turn"; then
      echo "   waiting for $2"
      stoppable flock "$turn"
    fi
    [ "$(stat -Lc %d.%i "/proc/self/fd/$turn")" != "$(stat -c %d.%i "$1" 2>/dev/null)" ] || break
    exec {turn}<&-
  done
  turn_file=$1
}

# Gives up the lock that take_turn took, leaving its file for the next.
end_turn() {
  exec {turn}<&-
  turn_file=
}

# Succeeds while process "$1" runs: it is there, and not a zombie waiting
# for whoever took it over to collect it.
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

on_signal() {
  trap '' HUP INT TERM
  stop_steps
  exit "$1"
}

# HUP, INT and TERM end this shell as above. A subshell begins with the
# signals' defaults: one that has steps of its own calls this first.
stop_on_signals() {
  trap 'on_signal 129' HUP
  trap 'on_signal 130' INT
  trap 'on_signal 143' TERM
}
stop_on_signals
