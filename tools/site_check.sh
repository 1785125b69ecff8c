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
# usage: tools/site_check.sh [--screenshots DIR] [--earlier EARLIER] [--set-ups] SITE
#
#   --set-ups          check the releases' files, the documents and each
#                      repository's set-up, its key step against good
#                      and bad keys above all, and nothing more: no
#                      client, uscan or browser, nor root, is needed
#   --screenshots DIR  keep the page as a phone and as a desktop show it,
#                      phone.png and desktop.png, in DIR, which must be
#                      absent or empty
#   --earlier EARLIER  an earlier site of the same key, which a host may
#                      serve again in SITE's place: apt keeps SITE's
#                      Release, and what it offers
#   -h, --help         print this
#
# It needs what tools/needs lists for "set-ups", all that --set-ups
# needs, and for "site-check", as the kinds' needs do too. The clients
# install as root alone: as another user, each check that needs root
# says so and does what it can without it.
set -euo pipefail
export LC_ALL=C TZ=UTC
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/lib.sh"

site=
shots=
earlier=
setups_only=
while [ $# -gt 0 ]; do
  case $1 in
  --set-ups) setups_only=yes; shift ;;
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
if [ -n "$setups_only" ]; then
  mapfile -t needed < <(needs_of set-ups)
else
  mapfile -t needed < <(needs_of set-ups site-check)
fi
require "${needed[@]}"
make_work ""
# A home of the check's own, where a client or the browser keeps what it
# keeps of a user's.
mkdir "$work/home"
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME

# Each release at its word: the version its CONTENTS says, which is that
# of its folder.
versions=()
for dir in "$site"/releases/*/; do
  [ -d "$dir" ] || continue
  dir=${dir%/}
  version=$(contents_head "$dir" version) ||
    fail "releases/${dir##*/} has no CONTENTS that says what release it is"
  [ "$version" = "${dir##*/}" ] || fail "releases/${dir##*/} holds release $version"
  versions+=("$version")
done
[ ${#versions[@]} -gt 0 ] || fail "$site has no releases"
mapfile -t versions < <(printf '%s\n' "${versions[@]}" | by_version)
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
# The servers the check starts, each a step, which ends with it.
# Sets $port to the port of the server "$1" (HTTP or HTTPS), begun
# last, which says it, "port N", on the pipe "$2" once it listens; its
# errors go to the file "$3". The pipe stays open, for whatever else
# the server writes there.
port_of() {
  local said listening
  exec {listening}<"$2"
  read -r -t 60 -u "$listening" said || fail "the $1 server did not start: $(cat "$3")"
  [[ $said =~ port\ ([0-9]+) ]] || fail "the $1 server said: $said"
  port=${BASH_REMATCH[1]}
}
mkfifo "$work/listening"
http_server() {
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" \
    >"$work/listening" 2>"$work/http.log"
}
begin_step "the HTTP server" http_server </dev/null
port_of HTTP "$work/listening" "$work/http.log"
origin=http://127.0.0.1:$port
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
  if ! grep -qxF "$(uname -m)" <<<"$(contents_lines "$site/releases/$newest" "$1" | machines_of)"; then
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
      "$site/releases/$version/${signature%"$signature_suffix"}" 2>/dev/null ||
      fail "releases/$version/$signature is no good signature by the site's key"
  done < <(contents_signatures "$site/releases/$version")
  (cd "$site/releases/$version" && sha256sum --quiet --strict -c SHA256SUMS) ||
    fail "releases/$version: a file does not match SHA256SUMS"
done
echo "   each SHA256SUMS and source archive signed by the site's key, and every file as SHA256SUMS says"

# INSTALL.md, as the newest release's source has it, gives each
# repository's set-up as the page does, with URL and FINGERPRINT in place
# of the home page and the key's fingerprint.
source_name=$(contents_name "$site/releases/$newest" "$(kind_per release)")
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

if [ -z "$setups_only" ]; then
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
fi
# And the debian/upstream/metadata that INSTALL.md gives: each address it
# names resolves on the site.
mapfile -t metadata < <(awk '/^```yaml$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$work/INSTALL.md" |
  sed -n 's|^[A-Za-z-]*: URL/||p')
[ ${#metadata[@]} -gt 0 ] || fail "INSTALL.md gives no debian/upstream/metadata of URL"
for path in "${metadata[@]}"; do
  stoppable curl -fsS -o /dev/null "$served/$path" ||
    fail "the debian/upstream/metadata of INSTALL.md names URL/$path, which the site does not serve"
done
echo "   the debian/upstream/metadata of INSTALL.md names ${#metadata[@]} documents, which the site serves"
fingerprint=$(gpg --batch --with-colons --show-keys "$site/KEY.asc" 2>/dev/null |
  awk -F: '$1 == "fpr" { print $10; exit }')
# The commands of the page's set-up for the kind "$1": its block's lines
# up to the first empty one.
page_commands() {
  awk -v head="<h2 id=\"$1\">" 'index($0, head) == 1 { found = 1; next }
    found && sub(/^<pre><code>/, "") { inside = 1 }
    inside && /^$/ { exit } inside' "$site/index.html" | unhtml
}
# The install that the set-up for the kind "$1" ends with: its last
# command, before the ")" that closes it.
page_install() {
  page_commands "$1" | sed '$d' | tail -n 1
}

# The key files a host could serve, each in a folder of its own beside
# the site, as the site serves its own: another key alone; the site's
# with another's public key, or its secret key, beside it. And those of
# a key of the check's own, which a set-up trusts in the site key's
# place: that key alone, revoked, or expired, and one served through a
# redirect to http. KEY.asc is armored; KEY.gpg, binary.
keys=$work/www/keys
mkdir "$keys"
for who in other stand-in; do
  mkdir -m 700 "$work/gnupg-$who"
  GNUPGHOME=$work/gnupg-$who gpg --batch --quiet --passphrase '' \
    --quick-gen-key "$who <$who@example.org>" ed25519 sign never 2>/dev/null
done
mkdir -m 700 "$work/gnupg-expired"
GNUPGHOME=$work/gnupg-expired gpg --batch --quiet --passphrase '' --faked-system-time '20200101T000000!' \
  --quick-gen-key 'expired <expired@example.org>' ed25519 sign 2021-01-01 2>/dev/null
# Writes the keys of the GnuPG home "$1" that gpg --export "$2" exports,
# and what follows them, armored as KEY.asc and binary as KEY.gpg, in
# the folder "$3".
serve_keys() {
  mkdir -p "$keys/$3"
  GNUPGHOME=$work/gnupg-$1 gpg --batch --armor "${@:4}" "$2" >"$keys/$3/KEY.asc"
  GNUPGHOME=$work/gnupg-$1 gpg --batch "${@:4}" "$2" >"$keys/$3/KEY.gpg"
}
key_of() {
  GNUPGHOME=$work/gnupg-$1 gpg --batch --with-colons --list-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}
serve_keys other --export other
serve_keys stand-in --export stand-in
serve_keys expired --export expired
for form in asc gpg; do
  mkdir -p "$keys/with-public" "$keys/with-secret"
  cat "$site/KEY.$form" "$keys/other/KEY.$form" >"$keys/with-public/KEY.$form"
done
serve_keys other --export-secret-keys other-secret
for form in asc gpg; do
  cat "$site/KEY.$form" "$keys/other-secret/KEY.$form" >"$keys/with-secret/KEY.$form"
done
stand_in=$(key_of stand-in)
sed 's/^:-----/-----/' "$work/gnupg-stand-in/openpgp-revocs.d/$stand_in.rev" |
  GNUPGHOME=$work/gnupg-stand-in gpg --batch --quiet --import 2>/dev/null
serve_keys stand-in --export revoked
for who in other stand-in expired; do GNUPGHOME=$work/gnupg-$who gpgconf --kill all; done

# The site again, over https, with a certificate of the check's own, for
# the set-ups' key steps, which fetch over https alone: /moved/ redirects
# to the same path over http.
stoppable openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/tls.key" -out "$work/tls.pem" 2>"$work/openssl.log" ||
  fail "openssl cannot make a certificate: $(cat "$work/openssl.log")"
mkfifo "$work/listening-tls"
https_server() {
  python3 -u - "$work/www" "$work/tls.pem" "$work/tls.key" "$origin" >"$work/listening-tls" 2>"$work/https.log"
}
begin_step "the HTTPS server" https_server <<'EOT'
import functools, http.server, ssl, sys
www, cert, key, plain = sys.argv[1:]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/moved/"):
            self.send_response(302)
            self.send_header("Location", plain + self.path[len("/moved"):])
            self.end_headers()
        else:
            super().do_GET()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=www))
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(cert, key)
server.socket = tls.wrap_socket(server.socket, server_side=True)
print("port", server.server_address[1])
server.serve_forever()
EOT
port_of HTTPS "$work/listening-tls" "$work/https.log"
secure=https://127.0.0.1:$port

# What the set-ups run as root, but their shell's own commands: each
# kind's key_commands, and its client, the first word of its last
# command. A stand-in says what root would run, and keeps the files it
# is given, in $trusted: the key, as the set-up has root trust it.
mkdir "$work/root-commands"
while IFS='|' read -r repository _; do
  has_repository "$repository" || continue
  in_kind "$repository" key_commands
  page_install "$repository" | cut -d' ' -f1
done < <(kinds) | sort -u >"$work/key-commands"
while IFS= read -r command; do
  cat >"$work/root-commands/$command" <<'EOT'
#!/bin/sh
echo "${0##*/} $*" >>"$trusted/commands"
for arg; do if [ -f "$arg" ]; then cp "$arg" "$trusted/key"; fi; done
EOT
  chmod 755 "$work/root-commands/$command"
done <"$work/key-commands"
# Runs the page's set-up "$1" whole, in sh, as root would paste it, with
# the key served at "$2" in place of the home page's, and the
# fingerprint "$3" in place of the site's; with its home, its TMPDIR
# and its /etc, system/, in the folder "$4", where what it would run as
# root is kept. Fails if it leaves a file in its home or TMPDIR, or a process
# that names them.
run_setup() {
  local file
  mkdir -p "$4/home" "$4/tmp"
  # The folders of /etc it writes a file into, as a system has them.
  mkdir "$4/system"
  sed -n "s|^cat >/etc/\(.*\)/[^/]* <<'EOF'\$|\1|p" <<<"$1" | while IFS= read -r file; do
    mkdir -p "$4/system/$file"
  done
  local status=0
  stoppable env HOME="$4/home" TMPDIR="$4/tmp" CURL_CA_BUNDLE="$work/tls.pem" trusted="$4" \
    PATH="$work/root-commands:$PATH" sh -c "$(sed -e "s|$url/|$2/|g" -e "s|$fingerprint|$3|g" \
      -e "s|/etc/|$4/system/|g" <<<"$1")" >"$4/log" 2>&1 </dev/null || status=$?
  [ -z "$(find "$4/home" "$4/tmp" -mindepth 1 -print -quit)" ] ||
    fail "the page's key step for $kind leaves files behind: $(find "$4/home" "$4/tmp" -mindepth 1)"
  ! pgrep -f -- "$4/" >/dev/null || fail "the page's key step for $kind leaves a process running: $(pgrep -af -- "$4/")"
  return "$status"
}
# Fails unless the set-up "$1", with the key at "$2" and the fingerprint
# "$3", installs that key alone, public, writes its configuration and
# goes on to install; its folder is $work/KIND/"$4".
trusts() {
  local dir=$work/$kind/$4 keys
  run_setup "$1" "$2" "$3" "$dir" ||
    fail "the page's set-up for $kind fails on the key $4: $(cat "$dir/log")"
  [ -f "$dir/key" ] || fail "the page's set-up for $kind trusts no key"
  # Its primary keys, public or secret, each with its fingerprint.
  keys=$(gpg --batch --with-colons --show-keys "$dir/key" 2>/dev/null |
    awk -F: '$1 == "pub" || $1 == "sec" || $1 == "ssb" { print $1 } p ~ /^(pub|sec)$/ && $1 == "fpr" { print $10 } { p = $1 }')
  [ "$keys" = "pub"$'\n'"$3" ] ||
    fail "the page's set-up for $kind installs more than the public key $3:"$'\n'"$keys"
  [ -n "$(find "$dir/system" -type f -print -quit)" ] ||
    fail "the page's set-up for $kind writes no configuration"
  grep -qxF "$(page_install "$kind")" "$dir/commands" ||
    fail "the page's set-up for $kind did not go on to install"
}
# Fails unless the set-up "$1", with the key at "$2" and the fingerprint
# "$3", stops before it runs anything as root or writes into /etc; its
# folder is $work/KIND/"$4".
refuses() {
  local dir=$work/$kind/$4
  if run_setup "$1" "$2" "$3" "$dir" || [ -e "$dir/commands" ] ||
    [ -n "$(find "$dir/system" -type f -print -quit)" ]; then
    fail "the page's set-up for $kind goes on with the key $4: $(cat "$dir/log")"
  fi
  [ -s "$dir/log" ] || fail "the page's set-up for $kind stops at the key $4 without a word"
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
  trusts "$setup" "$secure/site" "$fingerprint" site
  trusts "$setup" "$secure/keys/stand-in" "$stand_in" stand-in
  for other in other with-public with-secret; do
    refuses "$setup" "$secure/keys/$other" "$fingerprint" "$other"
  done
  refuses "$setup" "$secure/keys/revoked" "$stand_in" revoked
  refuses "$setup" "$secure/keys/expired" "$(key_of expired)" expired
  refuses "$setup" "$secure/moved/site" "$fingerprint" moved
  echo "   the page's set-up, run whole: it installs the site's key alone, public, and writes its"
  echo "   configuration; it stops before root runs anything or /etc changes for another key, one"
  echo "   beside another's public or secret key, a revoked or expired key, or a redirect to http;"
  echo "   it leaves nothing in HOME or TMPDIR, and no process"
  # The configuration as the page has root write it, at the served
  # address.
  sed -n "/^cat >.* <<'EOF'\$/,/^EOF\$/p" <<<"$setup" | sed -e '1d' -e '$d' |
    sed "s|$url/|$served/|g" >"$work/$kind/config"
  [ -s "$work/$kind/config" ] || fail "the page's set-up for $kind writes no configuration"
  [ -z "$setups_only" ] || continue
  dir=$work/$kind
  work=$dir trusted_key=$dir/site/key page_config=$dir/config \
    stoppable in_kind "$kind" check_repository
done < <(kinds)
if [ -n "$setups_only" ]; then
  echo "site_check.sh: $site gives each repository's set-up, as INSTALL.md does, and each holds"
  exit 0
fi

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
  if kind_defines "$kind" check_repository; then page_install "$kind"; fi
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
