#!/usr/bin/env bash
# Checks a site that tools/site.sh made, as its users meet it: served
# over HTTP on 127.0.0.1, by a server that it starts and stops, to each
# family's own client, with a state and a root of the check's own (each
# kind's kind.sh's check_repository), and the page to headless Chromium.
# Each client installs the newest version, and where the site offers
# more than one, a root that holds the oldest upgrades to the newest; the
# program it installed draws. A repository whose signed index has a byte
# changed is refused. The page loads, every link on it resolves within
# the site, it loads nothing from elsewhere, it is no wider than a phone
# of 360 px, and it shows the example face and each client's set-up.
# uscan, with the debian/watch that INSTALL.md gives, finds the newest
# source archive, and checks its signature with the site's key.
#
# usage: tools/site_check.sh [--screenshots DIR] [--earlier EARLIER] SITE
#
#   --screenshots DIR  keep the page as a phone and as a desktop show it,
#                      phone.png and desktop.png, in DIR, which must be
#                      absent or empty
#   --earlier EARLIER  an earlier site of the same key, which a host may
#                      serve again in SITE's place: apt keeps SITE's
#                      Release, and what it offers
#   -h, --help         print this
#
# It needs what tools/needs lists for "site-check". The clients install
# as root alone: as another user, each check that needs root says so and
# does what it can without it.
set -euo pipefail
export LC_ALL=C TZ=UTC
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/lib.sh"

site=
shots=
earlier=
while [ $# -gt 0 ]; do
  case $1 in
  --screenshots) check_value --screenshots "a directory" "${@:2:1}"; shots=$2; shift 2 ;;
  --earlier) check_value --earlier "a site" "${@:2:1}"; earlier=$2; shift 2 ;;
  -h | --help) help ;;
  -*) refuse "unknown option $1" ;;
  *) one_operand site SITE "$1"; shift ;;
  esac
done
[ -n "$site" ] || refuse "name the site to check (SITE)"
[ -f "$site/index.html" ] || fail "no site in $site: it has no index.html"
site=$(cd "$site" && pwd)
if [ -n "$earlier" ]; then
  [ -f "$earlier/index.html" ] || fail "no site in $earlier: it has no index.html"
  earlier=$(cd "$earlier" && pwd)
fi
if [ -n "$shots" ] && [ -e "$shots" ] && [ -n "$(ls -A "$shots")" ]; then
  refuse "$shots is not empty, and is left as it is: name an absent or empty directory"
fi
mapfile -t needed < <(needs_of site-check)
require "${needed[@]}"
make_work ""
# A home of the check's own, where a client or the browser keeps what it
# keeps of a user's.
mkdir "$work/home"
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

mapfile -t versions < <(find "$site/releases" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort -V)
[ ${#versions[@]} -gt 0 ] || fail "$site has no releases"
# shellcheck disable=SC2034 # for the kinds
newest=${versions[-1]}
# shellcheck disable=SC2034
oldest=${versions[0]}
echo "== $site: ${versions[*]}"

# The site, and beside it a copy of it whose signed indexes a kind's
# check changes, served from the folder www.
mkdir "$work/www"
ln -s "$site" "$work/www/site"
cp -R "$site" "$work/www/tampered"
# And at one more address, the site, then the earlier one in its place.
ln -s "$site" "$work/www/replayed"
# The server says its port once it listens.
mkfifo "$work/listening"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" \
  >"$work/listening" 2>"$work/http.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; remove_made' EXIT
exec {listening}<"$work/listening"
read -r -t 60 -u "$listening" said || fail "the HTTP server did not start: $(cat "$work/http.log")"
[[ $said =~ port\ ([0-9]+) ]] || fail "the HTTP server said: $said"
origin=http://127.0.0.1:${BASH_REMATCH[1]}
echo "   serving on $origin"

# What each kind's check_repository reads, as packaging/contract.sh says.
# shellcheck disable=SC2034 # for the kinds
served=$origin/site
# shellcheck disable=SC2034
log=$work/step.log
# shellcheck disable=SC2034
tampered=$origin/tampered
# shellcheck disable=SC2034
tampered_dir=$work/www/tampered
# shellcheck disable=SC2034
replayed=$origin/replayed
replayed_dir=$work/www/replayed
serve_earlier() { ln -sfn "$earlier" "$replayed_dir"; }
# HTML's text as it reads.
unhtml() { sed -e 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&amp;/\&/g'; }
# The example face, as the page shows it: what the program draws of the
# time on the line above it.
face=$(sed -n '/^<pre><code>$ echo /,/<\/code><\/pre>/p' "$site/index.html" |
  sed -e 's|^<pre><code>||' -e 's|</code></pre>$||' | unhtml)
[ -n "$face" ] || fail "the page shows no example face"
example=$(head -n 1 <<<"$face" | sed -n 's/^\$ echo \([^ ]*\) | clockface$/\1/p')
# Fails unless the program "$1" draws the example face.
draws() {
  local drawn
  drawn=$(echo "$example" | "$1") && fail "$1 exited with status 0"
  [ "$drawn" = "$(sed 1d <<<"$face")" ] || fail "$1 does not draw the page's face:"$'\n'"$drawn"
  echo "   the installed program draws the page's face"
}

# Succeeds where the client "$2" can install the package of the kind "$1"
# here: as root, on a machine that the kind is made for. Says why not
# otherwise.
installs_here() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "   not installed with $2: that needs root, and this is $(id -un)"
    return 1
  fi
  if ! grep -qxF "$(uname -m)" <<<"$(architectures "$1" | cut -d'|' -f1)"; then
    echo "   not installed with $2: the site has no package for $(uname -m)"
    return 1
  fi
}

echo "== each release's files, as INSTALL.md has users check them"
mkdir -m 700 "$work/gnupg"
GNUPGHOME=$work/gnupg stoppable gpg --batch --quiet --import "$site/KEY.asc" 2>/dev/null ||
  fail "gpg cannot import the site's KEY.asc"
for version in "${versions[@]}"; do
  while IFS= read -r signature; do
    GNUPGHOME=$work/gnupg stoppable gpg --batch --verify "$site/releases/$version/$signature" \
      "$site/releases/$version/${signature%.asc}" 2>/dev/null ||
      fail "releases/$version/$signature is no good signature by the site's key"
  done < <(release_signatures "$version")
  (cd "$site/releases/$version" && sha256sum --quiet --strict -c SHA256SUMS) ||
    fail "releases/$version: a file does not match SHA256SUMS"
done
echo "   each SHA256SUMS and source archive signed by the site's key, and every file as SHA256SUMS says"

# INSTALL.md, as the newest release's source has it, gives each
# repository's set-up as the page does, with URL and FINGERPRINT in place
# of the home page and the key's fingerprint.
source_name=$(release_name "$(kind_per release)" "$newest")
source_archive=$site/releases/$newest/$source_name
stoppable tar -xzOf "$source_archive" "clockface-$newest/INSTALL.md" >"$work/INSTALL.md" ||
  fail "the source archive of $newest holds no INSTALL.md"
install_md=$(cat "$work/INSTALL.md")
# The documents the page links to are the newest release's.
for doc in README INSTALL CHANGELOG; do
  stoppable tar -xzOf "$source_archive" "clockface-$newest/$doc.md" | cmp -s - "$site/docs/$doc.txt" ||
    fail "docs/$doc.txt is not the $doc.md of release $newest"
done
grep -qF "<title>CLOCKFACE(1)</title>" "$site/docs/clockface.1.html" ||
  fail "docs/clockface.1.html is not the manual page"
echo "   docs/: README, INSTALL, CHANGELOG and the manual page of release $newest"

echo "== uscan, with INSTALL.md's debian/watch, as a distribution's package"
# A package of a version older than any, with the watch file and the
# key INSTALL.md gives, the home page's address in place of URL.
mkdir -p "$work/uscan/debian/upstream" "$work/uscan-out"
awk '/^version=4$/ { inside = 1 } inside && /^```$/ { exit } inside' "$work/INSTALL.md" |
  sed "s|^  URL/|  $served/|" >"$work/uscan/debian/watch"
grep -qF "  $served/" "$work/uscan/debian/watch" || fail "INSTALL.md gives no debian/watch of URL"
cp "$site/KEY.asc" "$work/uscan/debian/upstream/signing-key.asc"
printf '%s\n' 'clockface (0-1) unstable; urgency=medium' '' '  * To look for releases.' '' \
  ' -- A Packager <packager@example.org>  Thu, 01 Jan 2026 00:00:00 +0000' >"$work/uscan/debian/changelog"
(cd "$work/uscan" && HOME=$work/uscan stoppable uscan --download --destdir "$work/uscan-out") \
  >"$work/uscan.log" 2>&1 || { cat "$work/uscan.log"; fail "uscan failed with INSTALL.md's debian/watch"; }
grep -q '^gpgv: Good signature' "$work/uscan.log" ||
  { cat "$work/uscan.log"; fail "uscan did not check the source archive's signature"; }
cmp -s "$work/uscan-out/$source_name" "$source_archive" ||
  { cat "$work/uscan.log"; fail "uscan did not fetch $source_name, the newest source"; }
echo "   it fetched $source_name, the newest source, and its signature was good"
fingerprint=$(gpg --batch --with-colons --show-keys "$site/KEY.asc" 2>/dev/null |
  awk -F: '$1 == "fpr" { print $10; exit }')
# The commands of the page's set-up for the kind "$1": its block's lines
# up to the first empty one.
page_commands() {
  awk -v head="<h2 id=\"$1\">" 'index($0, head) == 1 { found = 1; next }
    found && sub(/^<pre><code>/, "") { inside = 1 }
    inside && /^$/ { exit } inside' "$site/index.html" | unhtml
}

# Keys that are not the site's, served as it serves its own: another
# key, and the site's with another beside it in one file.
mkdir -m 700 "$work/other-gnupg"
mkdir "$work/www/other" "$work/www/two"
GNUPGHOME=$work/other-gnupg gpg --batch --quiet --passphrase '' \
  --quick-gen-key 'Not the site <other@example.org>' ed25519 sign never 2>/dev/null
for form in asc gpg; do
  armor=()
  [ "$form" = gpg ] || armor=(--armor)
  GNUPGHOME=$work/other-gnupg gpg --batch "${armor[@]}" --export >"$work/www/other/KEY.$form"
  cat "$site/KEY.$form" "$work/www/other/KEY.$form" >"$work/www/two/KEY.$form"
done
GNUPGHOME=$work/other-gnupg gpgconf --kill gpg-agent
# What the commands that change the system do, as the page's key step
# runs them (each kind's key_commands): each says what root would run,
# and keeps the key it is given, in $trusted.
mkdir "$work/root-commands"
while IFS='|' read -r kind _; do
  has_repository "$kind" || continue
  in_kind "$kind" key_commands
done < <(kinds) | sort -u >"$work/key-commands"
while IFS= read -r command; do
  cat >"$work/root-commands/$command" <<'EOT'
#!/bin/sh
echo "${0##*/} $*" >>"$trusted/commands"
for arg; do if [ -f "$arg" ]; then cp "$arg" "$trusted/key"; fi; done
EOT
  chmod 755 "$work/root-commands/$command"
done <"$work/key-commands"
# Runs the key step of the page's set-up "$1" as root would, with the
# site's address "$2" in place of the home page's, with what it would
# run as root kept in the folder "$3".
run_key_step() {
  mkdir "$3"
  trusted=$3 PATH="$work/root-commands:$PATH" bash -c "$(sed '/^cat >/,$d' <<<"$1" |
    sed "s|$url/|$2/|g")" >"$3/log" 2>&1
}

while IFS='|' read -r kind _; do
  kind_defines "$kind" check_repository || continue
  echo "== $kind: its repository, with its own client"
  url=$(in_kind "$kind" home_page "$site/releases/$newest" "$newest")
  setup=$(page_commands "$kind")
  commands=$(sed -e "s|$url/|URL/|g" -e "s|$fingerprint|FINGERPRINT|g" <<<"$setup")
  [ -n "$commands" ] || fail "the page gives no set-up for $kind"
  [[ $install_md == *$'```sh\n'"$commands"$'\n```'* ]] ||
    fail "INSTALL.md does not give the page's set-up for $kind:"$'\n'"$commands"
  echo "   INSTALL.md gives the page's set-up"
  mkdir "$work/$kind"
  # The key as the page has root trust it: the site's, and no other.
  run_key_step "$setup" "$origin/site" "$work/$kind/trusted" ||
    fail "the page's key step for $kind fails on the site's own key: $(cat "$work/$kind/trusted/log")"
  [ -f "$work/$kind/trusted/key" ] || fail "the page's key step for $kind trusts no key"
  for other in other two; do
    if run_key_step "$setup" "$origin/$other" "$work/$kind/$other" ||
      [ -e "$work/$kind/$other/commands" ]; then
      fail "the page's key step for $kind trusts a KEY that is not the site's key alone"
    fi
  done
  echo "   the page's key step trusts the site's key, and refuses another, or one beside it"
  # The configuration as the page has root write it, at the served
  # address.
  sed -n "/^cat >.* <<'EOF'\$/,/^EOF\$/p" <<<"$setup" | sed -e '1d' -e '$d' |
    sed "s|$url/|$served/|g" >"$work/$kind/config"
  [ -s "$work/$kind/config" ] || fail "the page's set-up for $kind writes no configuration"
  dir=$work/$kind
  work=$dir trusted_key=$dir/trusted/key page_config=$dir/config \
    stoppable in_kind "$kind" check_repository
done < <(kinds)

# Each release's section says what it changed, as its changelog entry
# has it.
for version in "${versions[@]}"; do
  awk -v head="id=\"release-$version\"" 'index($0, head) { inside = 1; next }
    inside && /^<p>What it changed:<\/p>$/ { said = 1; next }
    inside && said && /^<li>.+<\/li>$/ { found = 1; exit }
    inside && /^<h[23] / { exit } END { exit !found }' "$site/index.html" ||
    fail "the page does not say what release $version changed"
done
echo "   each release's section says what it changed"

echo "== the page, in headless Chromium"
! grep -qi '<script' "$site/index.html" || fail "the page has a script"
# A page of the check's own, beside the site, holds it in a frame as wide
# as a phone, and writes what it finds there into itself: the widest the
# page is, the links and sources on it, what it loaded, and its text.
cat >"$work/www/check.html" <<'EOT'
<!DOCTYPE html>
<html><head><meta charset="utf-8"></head><body>
<iframe id="page" src="site/index.html" style="width: 360px; height: 640px; border: 0"></iframe>
<pre id="found"></pre>
<script>
const frame = document.getElementById("page");
frame.onload = () => {
  const page = frame.contentDocument;
  const found = {
    width: page.documentElement.scrollWidth,
    links: [...page.querySelectorAll("[href], [src]")].map(e => e.getAttribute("href") ?? e.getAttribute("src")),
    loaded: frame.contentWindow.performance.getEntriesByType("resource").map(r => r.name),
    text: page.body.innerText,
  };
  document.getElementById("found").textContent = JSON.stringify(found);
};
</script>
</body></html>
EOT
chromium_run=(chromium --headless --disable-gpu --disable-quic --no-first-run
  --disable-background-networking --disable-component-update --disable-sync
  --user-data-dir="$work/chromium")
# Chromium's own sandbox will not start as root, who alone needs it off.
[ "$(id -u)" -ne 0 ] || chromium_run+=(--no-sandbox)
stoppable "${chromium_run[@]}" --virtual-time-budget=10000 --dump-dom "$origin/check.html" \
  >"$work/dom.html" 2>"$work/chromium.log" ||
  { tail -n 20 "$work/chromium.log"; fail "chromium could not load the page"; }
# Each release's files, a line each: its name, size and SHA256.
for version in "${versions[@]}"; do
  while read -r sum name; do
    echo "$name $(stat -c %s "$site/releases/$version/$name") $sum"
  done <"$site/releases/$version/SHA256SUMS"
done >"$work/files"
sed 1d <<<"$face" >"$work/face"
# The install that each repository's set-up ends with, a line each.
while IFS='|' read -r kind _; do
  if kind_defines "$kind" check_repository; then page_commands "$kind" | tail -n 1; fi
done < <(kinds) >"$work/installs"
python3 - "$work/dom.html" "$origin" "$work/files" "$work/face" "$work/installs" >"$work/links" <<'EOT' ||
import html, json, re, sys
dom = open(sys.argv[1]).read()
match = re.search(r'<pre id="found">(.*?)</pre>', dom, re.S)
if not match or not match.group(1):
    sys.exit("the page did not load in its frame")
found = json.loads(html.unescape(match.group(1)))
origin = sys.argv[2]
wrong = []
for name, size, sum in (line.split() for line in open(sys.argv[3])):
    if f"{name}, {size} bytes\n{sum}" not in found["text"]:
        wrong.append(f"it does not give {name}'s size, {size} bytes, and SHA256, {sum}")
if found["width"] > 360:
    wrong.append(f"it is {found['width']} px wide at a phone's 360 px")
for link in found["links"]:
    if ":" in link.split("/")[0] or link.startswith("//"):
        wrong.append(f"it links elsewhere: {link}")
for url in found["loaded"]:
    if not url.startswith(origin + "/"):
        wrong.append(f"it loaded {url}")
for want in open(sys.argv[5]).read().splitlines():
    if want not in found["text"]:
        wrong.append(f"it does not say {want}")
if open(sys.argv[4]).read().rstrip("\n") not in found["text"]:
    wrong.append("its text has no example face")
if wrong:
    sys.exit("\n".join(wrong))
for link in sorted(set(found["links"])):
    print(link.split("#")[0])
EOT
  fail "the page, as Chromium found it, is not as it should be (above)"
echo "   no script; no wider than 360 px; nothing loaded from elsewhere; the face, the three clients'"
echo "   set-up, and each release's files with their sizes and SHA256"
count=0
while IFS= read -r link; do
  [ -n "$link" ] || continue
  stoppable curl -fsS -o /dev/null "$served/$link" || fail "the page's link $link does not resolve"
  count=$((count + 1))
done <"$work/links"
echo "   each of its $count links resolves within the site"
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  for view in phone:360,1800 desktop:1280,1800; do
    stoppable "${chromium_run[@]}" --hide-scrollbars --window-size="${view#*:}" \
      --screenshot="$shots/${view%%:*}.png" "$served/index.html" >/dev/null 2>&1 ||
      fail "chromium could not take the ${view%%:*} screenshot"
  done
  echo "   screenshots: $shots/phone.png, $shots/desktop.png"
fi
echo "site_check.sh: $site serves every client"
