#!/usr/bin/env bash
# Makes the project's home page from releases that tools/release.sh made:
# a static site to upload to the host of the home page they name. It
# holds the download page, index.html; each release's files under
# releases/VERSION/, with SHA256SUMS and its signature; the newest
# release's documents under docs/, to which the page links; the public key,
# KEY.asc, and the binary keyring KEY.gpg; and a signed repository for
# each family's package manager, which each kind of packaging/kinds that
# has one makes (its kind.sh's make_repository). Every signature of the
# site is dated by the site's date, and the APT repository lapses some
# days after it, as the last line of this help says: a site is made
# again over the same releases, with a later date, before then. The
# same releases, key and date give the same bytes, signatures included,
# from any directory, umask, time zone and locale. Each release comes
# signed by the site's key, as tools/release.sh --sign signed it, and
# is taken at its word, as its CONTENTS says what it holds.
#
# usage: tools/site.sh --sign KEY [--date DATE] [--replace] -o SITE RELEASE...
#
#   RELEASE     a release's directory, in any order: the page offers
#               the newest version first; one version given twice must
#               be the same files; an older one may be its packages
#               alone (tools/release.sh --packages)
#   -o SITE     where the site goes, when it is done: a SITE that is
#               absent or empty
#   --replace   SITE may hold an earlier site, which this one replaces;
#               a file there that no site made is refused, and so is a
#               site there of this date or a later one
#   --date DATE the site's date, as date -d reads it (default: now), at
#               most five minutes from now
#   --draft     a site to test, which may offer draft releases
#               (tools/release.sh --draft), and whose page says at its
#               top that it is a draft
#   --sign KEY  the OpenPGP key that signs the site, and signed each
#               release's SHA256SUMS: the project's, which
#               packaging/signing-key names, but for a draft; an
#               Ed25519 or RSA key
#               signs alike each time, which the same bytes need
#   -h, --help  print this
#
# It needs what tools/needs lists for "site". Every refusal comes before
# anything is made, and names all that is wrong at once.
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022
# How long apt takes the site's repository, from the site's date.
valid_days=90
help_more() {
  echo
  echo "The APT repository of a site is valid for $valid_days days after its date."
}
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/lib.sh"

dest=
key=
replace=
when=now
draft=
given=()
while [ $# -gt 0 ]; do
  case $1 in
  -o) check_value -o "a directory" "${@:2:1}"; dest=$2; shift 2 ;;
  --sign) check_value --sign "a key" "${@:2:1}"; key=$2; shift 2 ;;
  --replace) replace=yes; shift ;;
  --date) check_value --date "a date" "${@:2:1}"; when=$2; shift 2 ;;
  --draft) draft=yes; shift ;;
  -h | --help) help ;;
  -*) refuse "unknown option $1" ;;
  *) given+=("$1"); shift ;;
  esac
done
# What the command line lacks, or has wrong, is named all at once.
wrong=()
[ -n "$dest" ] || wrong+=("the site needs a directory to go in (-o SITE)")
[ -n "$key" ] || wrong+=("the site is signed, by the key that signed its releases: name it (--sign KEY)")
[ ${#given[@]} -gt 0 ] || wrong+=("the site needs a release (RELEASE...)")
if ! epoch=$(date -u -d "$when" +%s 2>/dev/null); then
  wrong+=("--date $when is no date that date -d reads")
elif [ "$epoch" -gt $(($(date -u +%s) + 300)) ]; then
  # A site dated ahead would be taken by no client until then, and
  # would hold off every real site of the dates before it.
  wrong+=("--date $when is $(stamp "$epoch"), more than five minutes from now: a site is dated now or before")
fi
if [ ${#wrong[@]} -gt 0 ]; then
  refuse "$(printf '%s\n' "${wrong[@]}" | sed "2,\$s/^/$script: /")"
fi
mapfile -t needed < <(needs_of site)
require "${needed[@]}"

# The list of an earlier site's files, which --replace may replace, and
# the site's date, which a site that replaces it must pass.
made_list=.site-files
date_file=.site-date

# SITE is absent or empty; with --replace, it may hold what an earlier
# site made, as its list names it. Anything else is the user's.
check_out() {
  local others allowed file
  folder_entries "$dest" "$replace" "an earlier site" || return 0
  # No site makes a link, which would lead what --replace removes out of
  # SITE.
  others=$(cd "$dest" && find . -mindepth 1 -type l -printf '%P\n' | sort | tr '\n' ' ')
  [ -z "$others" ] ||
    refuse "$dest holds links, which no site makes, and is left as it is: ${others% }"
  [ -f "$dest/$made_list" ] ||
    refuse "$dest holds no earlier site (it has no $made_list), and is left as it is"
  # A name of the list is a file in SITE: a path below it, with no
  # folder "..", which would lead out of it.
  others=$(grep -Ee '^/' -e '(^|/)\.\.?(/|$)' -e '^$' "$dest/$made_list" | tr '\n' ' ') || true
  [ -z "$others" ] ||
    refuse "$dest holds a $made_list that names files outside it, and is left as it is: ${others% }"
  # Every file and folder there is one the list names, or a folder of one.
  allowed=$({
    echo "$made_list"
    while IFS= read -r file; do
      echo "$file"
      while [[ $file == */* ]]; do
        file=${file%/*}
        echo "$file/"
      done
    done <"$dest/$made_list"
  } | sort -u)
  others=$(cd "$dest" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \) | sort |
    comm -23 - <(echo "$allowed") | tr '\n' ' ')
  [ -z "$others" ] ||
    refuse "$dest holds files that no site made, and is left as it is: ${others% }"
  local earlier=
  if [ -s "$dest/$date_file" ]; then
    earlier=$(date -u -d "$(cat "$dest/$date_file")" +%s 2>/dev/null) || earlier=
  fi
  [ -n "$earlier" ] ||
    refuse "$dest holds a site whose date is not known (it has no $date_file), and is left as it is"
  [ "$earlier" -lt "$epoch" ] ||
    refuse "$dest holds a site of $(stamp "$earlier"), and this one's date, $(stamp "$epoch"), is no later: a site replaces only an earlier one, and $dest is left as it is"
}
# What is wrong with SITE is named with what is wrong with the releases.
problems=()
if ! refusal=$( (check_out) 2>&1); then
  refusal=${refusal%%$'\n'*}
  problems+=("${refusal#"$script: "}")
fi

# A work directory of the script's own beside SITE, from which the site
# is moved there when it is done.
base=$(dirname "$dest")
while [ ! -d "$base" ]; do base=$(dirname "$base"); done
make_work "$(cd "$base" && pwd)"
mkdir "$work/given"

# Each release, checked whole before anything is made, in a copy of the
# script's own, from which the site is made: a file changed in the
# release's folder after it was checked reaches nothing. $versions lists
# each version once, oldest first; $release_of[VERSION] is the copy of
# its folder, $typed_of[VERSION] the folder as it was given.
declare -A release_of=() typed_of=() packages_alone=()
given_count=0
check_release() {
  local dir=$1 version wanted names copy name held
  if [ ! -f "$dir/SHA256SUMS" ]; then
    problems+=("$dir is no release: it has no SHA256SUMS")
    return
  fi
  if ! names=$(sums_names "$dir/SHA256SUMS"); then
    problems+=("$dir is no release: its SHA256SUMS has a line that is not a sum and a name")
    return
  fi
  names=$(sort <<<"$names")
  if ! grep -qxF CONTENTS <<<"$names"; then
    problems+=("$dir is no release: its SHA256SUMS lists no CONTENTS, which says what a release holds")
    return
  fi
  given_count=$((given_count + 1))
  copy=$work/given/$given_count
  mkdir "$copy"
  while IFS= read -r name; do
    [ ! -f "$dir/$name" ] || cp -- "$dir/$name" "$copy/"
  done < <(echo SHA256SUMS; echo "$names")
  if ! (cd "$copy" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1); then
    problems+=("$dir: its files do not match its SHA256SUMS")
    return
  fi
  # The release at its word: what its CONTENTS says it holds, its version
  # and whether it is whole.
  if ! version=$(contents_head "$copy" version) || ! held=$(contents_head "$copy" held); then
    problems+=("$dir is no release: its CONTENTS does not begin clockface|VERSION|whole or |packages")
    return
  fi
  wanted=$(contents_summed "$copy" | sort)
  if [ "$wanted" != "$names" ]; then
    problems+=("$dir is no release of $version: its SHA256SUMS does not list the files its CONTENTS names")
    return
  fi
  while IFS= read -r name; do
    [ ! -f "$dir/$name" ] || cp -- "$dir/$name" "$copy/"
  done < <(contents_signatures "$copy")
  local extra
  extra=$(find "$dir" -mindepth 1 -maxdepth 1 -printf '%P\n' |
    grep -vxF -f <(echo SHA256SUMS; contents_signatures "$copy"; echo "$names") | sort | tr '\n' ' ') || true
  if [ -n "$extra" ]; then
    problems+=("$dir is no release of $version: it also holds ${extra% }")
    return
  fi
  if [ -n "${release_of[$version]:-}" ]; then
    cmp -s "$copy/SHA256SUMS" "${release_of[$version]}/SHA256SUMS" ||
      problems+=("$dir and ${typed_of[$version]} are both release $version, with different files")
    return
  fi
  if [ -z "$draft" ] && is_draft "$copy" "$version"; then
    problems+=("$dir is a draft, not to publish (tools/release.sh --draft made it): site.sh --draft makes a site to test")
    return
  fi
  release_of[$version]=$copy
  typed_of[$version]=$dir
  packages_alone[$version]=
  [ "$held" != packages ] || packages_alone[$version]=yes
}
# Succeeds when a kind finds the release in "$1", of version "$2", a
# draft (its kind.sh's draft_release).
is_draft() {
  local kind
  while IFS='|' read -r kind _; do
    kind_defines "$kind" draft_release || continue
    in_kind "$kind" draft_release "$1" "$2" && return
  done < <(kinds)
  return 1
}
# Stops the script, naming every problem found, if there is one.
stop_at_problems() {
  [ ${#problems[@]} -eq 0 ] && return
  printf '%s\n' "${problems[@]/#/$script: }" >&2
  exit 1
}
for dir in "${given[@]}"; do check_release "$dir"; done
versions=()
[ ${#release_of[@]} -eq 0 ] || mapfile -t versions < <(printf '%s\n' "${!release_of[@]}" | by_version)
# The page offers the newest release whole.
if [ ${#versions[@]} -gt 0 ] && [ -n "${packages_alone[${versions[-1]}]}" ]; then
  problems+=("${typed_of[${versions[-1]}]} holds the packages of ${versions[-1]} alone: the newest release of a site is a whole one")
fi

# Each release's SHA256SUMS and source archive are signed by the key, as
# they were made: the site signs no release's files, which would vouch
# for what it was given. They are checked beside the problems above, if
# the key is at hand, so that all are named at once; the key itself is
# asked for once the releases have none.
check_signatures() {
  local version dir copy signature
  for version in "${versions[@]}"; do
    dir=${typed_of[$version]}
    copy=${release_of[$version]}
    while IFS= read -r signature; do
      if [ ! -f "$copy/$signature" ]; then
        problems+=("$dir is not signed: it has no $signature (tools/release.sh --sign $key signs a release as it is made)")
      elif ! signed_by "$copy/$signature" "$copy/${signature%"$signature_suffix"}" "$fingerprint"; then
        problems+=("$dir: its $signature is no good signature by $fingerprint, the site's key")
      fi
    done < <(contents_signatures "$copy")
  done
}
if [ ${#problems[@]} -gt 0 ]; then
  if fingerprint=$( (signing_key "$key") 2>/dev/null); then check_signatures; fi
  stop_at_problems
fi
newest=${versions[-1]}

# The key: it signs here, and its fingerprint and date are known.
fingerprint=$(signing_key "$key")
[ -n "$draft" ] || check_project_key "$fingerprint"
key_facts=$(gpg --batch --with-colons --list-secret-keys -- "$fingerprint" 2>/dev/null)
check_signatures
stop_at_problems
# The signing subkey's creation, or the primary key's: a signature cannot
# be older than the key that makes it.
key_date=$(awk -F: '($1 == "sec" || $1 == "ssb") && $12 ~ /s/ { d = $6 } END { print d }' <<<"$key_facts")
[ -n "$key_date" ] || key_date=$(awk -F: '$1 == "sec" { print $6; exit }' <<<"$key_facts")

[ "$epoch" -ge "$key_date" ] ||
  fail "the key $fingerprint was made at $(stamp "$key_date"), after the site's date, $(stamp "$epoch"), when it could sign nothing"
# shellcheck disable=SC2034 # for the kinds' make_repository
valid_until=$((epoch + valid_days * 86400))

# Signs the file "$2" as "$3", with the mode "$1": clear (the text with
# its signature), armor (a detached signature in text) or binary (a
# detached one in OpenPGP's packets); dated $epoch.
sign() {
  local how
  case $1 in
  clear) how=(--clearsign) ;;
  armor) how=(--armor --detach-sign) ;;
  binary) how=(--detach-sign) ;;
  esac
  gpg --batch --quiet --yes --local-user "$fingerprint" --digest-algo "$signature_digest" \
    --faked-system-time "$epoch!" "${how[@]}" --output "$3" -- "$2" 2>"$work/gpg.log" ||
    { cat "$work/gpg.log" >&2; fail "gpg cannot sign $2 with $fingerprint"; }
}

site=$work/site
mkdir "$site" "$work/home"
# A step's output goes to a log, whose end is shown if it fails; a tool
# that reads settings of the user's has an environment of nothing else.
log=$work/step.log
# shellcheck disable=SC2034 # for the kinds' make_repository
bare_env=(env -i "PATH=$PATH" "HOME=$work/home" LC_ALL=C TZ=UTC)

echo "site of ${versions[*]}, signed by $fingerprint, dated $(stamp "$epoch")"
echo "[1] the releases' files"
for version in "${versions[@]}"; do
  dir=${release_of[$version]}
  mkdir -p "$site/releases/$version"
  while IFS= read -r file; do
    cp "$dir/$file" "$site/releases/$version/"
  done < <(sums_names "$dir/SHA256SUMS"; echo SHA256SUMS; contents_signatures "$dir")
done
echo "[2] the key"
gpg --batch --armor --export-options export-minimal --export "$fingerprint" >"$site/KEY.asc"
gpg --batch --export-options export-minimal --export "$fingerprint" >"$site/KEY.gpg"

# Prints the first lines of a set-up, which root runs whole, in a
# subshell that stops at its first failure, and which the kind's lines
# close with ")". They fetch the key over https alone into a GnuPG home
# of their own, and go on only where that holds one key, the site's by
# its fingerprint, neither revoked nor expired; then they write that key
# alone, as gpg exports it, to $key/clockface.$1, in the form the client
# reads ("gpg": binary; "asc": armored). Root installs no byte it
# fetched; the home, its files and any agent gpg started go as the
# subshell ends.
fetch_key() {
  local armor=
  [ "$1" = gpg ] || armor=" --armor"
  # shellcheck disable=SC2016 # the page's text, as it stands
  printf '%s\n' '(' 'set -eu' 'key=$(mktemp -d)' \
    'trap '"'"'gpgconf --homedir "$key" --kill all; rm -rf "$key"'"'"' EXIT' \
    "curl -fsSL --proto '=https' --proto-redir '=https' -o \"\$key/KEY.$1\" $url/KEY.$1" \
    'gpg --batch --quiet --homedir "$key" --import "$key/KEY.'"$1"'"' \
    'gpg --batch --homedir "$key" --with-colons --list-keys | awk -F: -v want='"$fingerprint"" '" \
    '  $1 == "pub" { n++; if ($2 ~ /[eir]/) bad = 1 }' \
    '  p == "pub" && $1 == "fpr" { f = $10 } { p = $1 }' \
    '  END { if (n != 1 || bad || f != want) { print "the key fetched is not " want " alone, neither revoked nor expired" >"/dev/stderr"; exit 1 } }'"'" \
    'gpg --batch --homedir "$key"'"$armor"' --export-options export-minimal --export '"$fingerprint"' >"$key/clockface.'"$1"'"'
}

# Each kind with a repository makes it, as packaging/contract.sh says.
newest_dir=${release_of[$newest]}
url=
repository_kinds=()
while IFS='|' read -r kind _; do
  if has_repository "$kind" && [ -n "$(contents_lines "$newest_dir" "$kind")" ]; then
    repository_kinds+=("$kind")
    [ -n "$url" ] || url=$(in_kind "$kind" home_page "$newest_dir" "$newest")
  fi
done < <(kinds)
[ -n "$url" ] || fail "no package of release $newest names its home page"
step=3
for kind in "${repository_kinds[@]}"; do
  echo "[$step] the $kind repository"
  mkdir "$site/$kind"
  ticking "the $kind repository" in_kind "$kind" make_repository >"$work/setup.$kind"
  step=$((step + 1))
done

echo "[$step] the page"
# Text made safe for HTML.
html() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }
# The kinds made once a release, the source archive, and for every
# machine, the static programs, each with a section of its own.
source_kind=$(kind_per release)
static_kind=$(kind_per machine)
source_name=$(contents_name "$newest_dir" "$source_kind")
source_archive=$newest_dir/$source_name
# The example face: the first console block of the README.
face=$(tar -xzOf "$source_archive" "clockface-$newest/README.md" |
  awk '/^```console$/ { inside = 1; next } inside && /^```$/ { exit } inside')
description=$(tar -xzOf "$source_archive" "clockface-$newest/packaging/description")
changelog=$(tar -xzOf "$source_archive" "clockface-$newest/CHANGELOG.md")
# What the release "$1" changed, as the newest changelog has it: its
# items, each a line of HTML.
changes() {
  awk -v head="## $1 (" 'index($0, head) == 1 { inside = 1; next }
    inside && /^## / { exit }
    inside && /^- / { if (item != "") print item; item = substr($0, 3); next }
    inside && /^  / { sub(/^ +/, ""); item = item " " $0 }
    END { if (item != "") print item }' <<<"$changelog" | html |
    sed 's|^|<li>|; s|$|</li>|'
}
# The newest release's documents, for the page to link to: README,
# INSTALL and CHANGELOG as text, and the manual page, as its static
# programs hold it, in HTML.
mkdir "$site/docs"
for doc in README INSTALL CHANGELOG; do
  tar -xzOf "$source_archive" "clockface-$newest/$doc.md" >"$site/docs/$doc.txt"
done
tar -xzOf "$newest_dir/$(contents_name "$newest_dir" "$static_kind")" \
  --wildcards '*/clockface.1' | mandoc -T html >"$site/docs/clockface.1.html" ||
  fail "mandoc cannot make the manual page's HTML"
# A file's item: its link and size, then its SHA256.
file_items() {
  local version=$1 sum name size
  while read -r sum name; do
    size=$(stat -c %s "$site/releases/$version/$name")
    printf '<li><a href="releases/%s/%s">%s</a>, %s bytes<br><code>%s</code></li>\n' \
      "$version" "$name" "$name" "$size" "$sum"
  done <"$site/releases/$version/SHA256SUMS"
}
{
  cat <<EOT
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>clockface</title>
<style>
body { font-family: sans-serif; line-height: 1.45; max-width: 52rem; margin: 0 auto; padding: 0 1rem 2rem; color: #1a1a1a; background: #fff; }
h1 { margin-bottom: 0.2rem; }
pre { background: #f3f3f3; padding: 0.6rem 0.8rem; overflow-x: auto; font-size: 0.9rem; }
code { font-size: 0.9em; overflow-wrap: anywhere; }
pre code { overflow-wrap: normal; }
table { border-collapse: collapse; width: 100%; }
td, th { text-align: left; vertical-align: top; padding: 0.25rem 0.5rem 0.25rem 0; border-bottom: 1px solid #ddd; }
td:first-child { overflow-wrap: anywhere; }
th code, td:first-child code { white-space: nowrap; }
.fingerprint code { overflow-wrap: normal; }
.files { padding-left: 1.2rem; }
.files li { margin-bottom: 0.5rem; overflow-wrap: anywhere; }
.wide { overflow-x: auto; }
.draft { background: #fde8e8; border: 2px solid #b00020; padding: 0.5rem 0.8rem; }
</style>
</head>
<body>
$([ -z "$draft" ] || echo '<p class="draft"><strong>DRAFT, NOT TO PUBLISH.</strong> This site was made to test, and its releases may be drafts too: install nothing from it.</p>')
<h1>clockface</h1>
<p>$(html <<<"$description")</p>
<pre><code>$(html <<<"$face")</code></pre>
<p>The newest release is $newest. Add its repository to your package manager, and every update comes with the system's own. Each block below is run whole, as root: open a root shell (<code>sudo -i</code>, or <code>su -</code>) and paste the block, from its first line, <code>(</code>, to its last, <code>)</code>. It needs <code>curl</code> and <code>gpg</code>, and stops at its first failure. It fetches the signing key over https alone, and goes on only if the file holds one key, neither revoked nor expired, whose fingerprint is the one given below, which <code>packaging/signing-key</code> in the source gives too. Root then installs that key as gpg exports it, never the file fetched, and the repository's settings are written from the text you see: nothing in <code>/etc</code> changes unless the key passed.</p>
EOT
  for kind in "${repository_kinds[@]}"; do
    title=$(head -n 1 "$work/setup.$kind")
    printf '<h2 id="%s">%s</h2>\n<pre><code>%s</code></pre>\n<p>Or the file:' "$kind" \
      "$(html <<<"$title")" "$(sed 1d "$work/setup.$kind" | html)"
    while IFS= read -r line; do
      name=$(contents_name "$newest_dir" "$kind" "$line")
      printf ' <a href="releases/%s/%s">%s</a>' "$newest" "$name" "$name"
    done < <(contents_lines "$newest_dir" "$kind")
    printf '.</p>\n'
  done
  cat <<EOT
<h2 id="static">Any other Linux: a static program</h2>
<p>Take the archive for what <code>uname -m</code> prints. Its program needs nothing of the system, not even its C library.</p>
<div class="wide"><table>
<tr><th><code>uname -m</code></th><th>the archive, and what it runs on</th></tr>
EOT
  while IFS= read -r line; do
    name=$(contents_name "$newest_dir" "$static_kind" "$line")
    machine='' serves=''
    arch_fields "$line" machine serves
    printf '<tr><td><code>%s</code></td><td><a href="releases/%s/%s">%s</a><br>%s</td></tr>\n' \
      "$machine" "$newest" "$name" "$name" "$(html <<<"$serves")"
  done < <(contents_lines "$newest_dir" "$static_kind")
  cat <<EOT
</table></div>
<h2 id="source">The source</h2>
<p><a href="releases/$newest/$source_name">$source_name</a>, and its signature, <a href="releases/$newest/$source_name$signature_suffix">$source_name$signature_suffix</a>, which a packager's tools check with the key below. It builds with CMake and a C++17 compiler, as its README says.</p>
<h2 id="documents">The documents</h2>
<p>Of release $newest: the <a href="docs/README.txt">README</a>; <a href="docs/INSTALL.txt">INSTALL</a>, which builds, installs and packages it; the <a href="docs/clockface.1.html">manual page</a>; and the <a href="docs/CHANGELOG.txt">CHANGELOG</a>.</p>
<h2 id="key">The signing key</h2>
<p>The repositories and every <code>SHA256SUMS</code> are signed by the key <a href="KEY.asc">KEY.asc</a> (for apt, the keyring <a href="KEY.gpg">KEY.gpg</a>). Its fingerprint:</p>
<p class="fingerprint"><code>$(sed 's/..../& /g; s/ $//' <<<"$fingerprint")</code></p>
<p>To check a file you downloaded, in its folder, with SHA256SUMS and SHA256SUMS$signature_suffix beside it: import the key and compare its fingerprint with the one above; check the signature of the sums, which must say "Good signature"; then check the file against the sums.</p>
<pre><code>gpg --import KEY.asc &amp;&amp; gpg --fingerprint
gpg --verify SHA256SUMS$signature_suffix SHA256SUMS
sha256sum -c --ignore-missing SHA256SUMS</code></pre>
<p>This site was signed on $(date -u -d "@$epoch" +%F). It is signed anew before $(date -u -d "@$valid_until" +%F), when apt stops taking its repository.</p>
EOT
  # The newest release, then the older ones under a heading of their own.
  level=2
  for ((i = ${#versions[@]} - 1; i >= 0; i--)); do
    version=${versions[i]}
    if [ "$i" -eq $((${#versions[@]} - 2)) ]; then
      printf '<h2 id="older">Older releases</h2>\n'
      level=3
    fi
    printf '<h%d id="release-%s">Release %s</h%d>\n' "$level" "$version" "$version" "$level"
    printf '<p>What it changed:</p>\n<ul>\n%s\n</ul>\n' "$(changes "$version")"
    printf '<p>Its <a href="releases/%s/SHA256SUMS">SHA256SUMS</a> and their <a href="releases/%s/SHA256SUMS%s">signature</a>.</p>\n' \
      "$version" "$version" "$signature_suffix"
    printf '<ul class="files">\n'
    file_items "$version"
    printf '</ul>\n'
  done
  cat <<EOT
</body>
</html>
EOT
} >"$site/index.html"

# The site's date, and the list of its files, which a later site may
# replace.
stamp "$epoch" >"$site/$date_file"
(cd "$site" && find . -type f -printf '%P\n' | sort >"$work/made" && mv "$work/made" "$made_list")

# Into SITE: with --replace, the earlier site there goes, and nothing
# else.
check_out
if [ -d "$dest" ] && [ -n "$(ls -A "$dest")" ]; then
  (cd "$dest" && xargs -d '\n' rm -f -- <"$made_list" && rm -f -- "$made_list" &&
    find . -mindepth 1 -depth -type d -empty -delete)
fi
if [ -d "$dest" ]; then
  target=$(cd "$dest" && pwd)
  (cd "$site" && find . -mindepth 1 -maxdepth 1 -exec mv -t "$target" -- {} +)
else
  mkdir -p "$(dirname "$dest")"
  mv "$site" "$dest"
fi
echo "site in $dest: ${versions[*]}"
