# shellcheck shell=bash
# The Debian packages, clockface_VERSION_ARCH.deb, made by Debian's
# dpkg-deb as debian.cmake's target deb makes them (package.cmake), for
# every line of tools/architectures whose packages column names debian;
# and the site's APT repository of them.
# shellcheck source=packaging/contract.sh
. "${BASH_SOURCE[0]%/*}/../contract.sh"

file_names() {
  local debian
  arch_fields "$2" debian
  echo "clockface_$1_$debian.deb"
}

# A package for another architecture takes its Depends from that
# architecture's C library, which dpkg must know.
missing_here() {
  local line machine debian
  while IFS= read -r line; do
    arch_fields "$line" machine debian
    [ "$machine" = "$(uname -m)" ] || dpkg-query -W "libc6:$debian" >/dev/null 2>&1 ||
      echo "libc6:$debian"
  done < <(architectures debian)
}

make_files() {
  local machine debian
  arch_fields "$1" machine debian
  build "$work/deb-$debian" "$machine"
  run cmake -DBUILD="$work/deb-$debian" -DOUT="$work/deb-$debian/package" \
    -P "$src/packaging/debian/package.cmake"
  cp "$work/deb-$debian/package/$(file_names "$version" "$1")" "$out/"
}

# lintian over every package, in one run: its start takes seconds. It
# leaves a file of its own in $TMPDIR: here the work directory.
check_files() {
  TMPDIR=$work stoppable lintian --fail-on error,warning --allow-root "$@" ||
    fail "lintian: ${*##*/}"
  echo "   lintian: clean"
}

check_file() {
  local machine triplet debian depends oldest needs field
  arch_fields "$2" machine triplet debian
  [ "$(dpkg-deb -f "$1" Architecture)" = "$debian" ] || fail "$1: not Architecture: $debian"
  depends=$(dpkg-deb -f "$1" Depends)
  # What dpkg-shlibdeps found there: the C library, and on armhf also
  # libgcc_s, which has the ARM unwinder.
  [[ $depends =~ ^libc6\ \(\>=\ 2\.[0-9]+\)(,\ [a-z0-9.+-]+\ \(\>=\ [0-9.]+\))*$ ]] ||
    fail "$1: Depends: $depends"
  echo "   Depends: $depends"
  # No newer C library than packaging/kinds says the packages need.
  oldest=$(kind_libc debian)
  oldest=${oldest#2.}
  needs=$(sed -n 's/^libc6 (>= 2\.\([0-9]*\)).*/\1/p' <<<"$depends")
  [ -n "$oldest" ] || fail "packaging/kinds names no oldest C library for debian"
  [ "$needs" -le "$oldest" ] ||
    fail "$1 needs libc6 2.$needs, but packaging/kinds says 2.$oldest"
  for field in "Maintainer:$contact" "Homepage:$url"; do
    [ "$(dpkg-deb -f "$1" "${field%%:*}")" = "${field#*:}" ] ||
      fail "$1: ${field%%:*}: $(dpkg-deb -f "$1" "${field%%:*}"), not ${field#*:}"
  done
  mkdir "$work/root"
  dpkg-deb -x "$1" "$work/root"
  check_hardened "$work/root/usr/bin/clockface" "${1##*/}"
  local runner
  runner=$(launcher "$2")
  program_tests "$work/root/usr/bin/clockface" "${runner:+$runner -L /usr/$triplet}"
}

# The home page that the release's package in "$1", of version "$2",
# names.
home_page() {
  dpkg-deb -f "$1/$(contents_name "$1" debian)" Homepage
}

# The key step installs the key as root.
key_commands() {
  echo install
}

# The site's APT repository, in $site/debian, as Debian's apt-ftparchive
# makes one: the packages of every version in pool/main/c/clockface/,
# and the suite "stable", whose Release is signed as InRelease and as
# Release.gpg, valid until $valid_until, for every architecture of the
# packages, as each release's CONTENTS names them. Prints the set-up.
apt_suite=stable
apt_pool=pool/main/c/clockface
make_repository() {
  local repo=$site/debian pool=$apt_pool version name line debian arches=() deb dirs=()
  mkdir -p "$repo/$pool"
  for version in "${versions[@]}"; do
    dirs+=("${release_of[$version]}")
    while IFS='|' read -r _ name _; do
      cp "${release_of[$version]}/$name" "$repo/$pool/"
    done < <(contents_files "${release_of[$version]}" debian)
  done
  while IFS= read -r line; do
    arch_fields "$line" debian
    arches+=("$debian")
    mkdir -p "$repo/dists/$apt_suite/main/binary-$debian"
    # A stanza a package, oldest first, each made alone from a pool that
    # holds it alone: the same order from any file system.
    for version in "${versions[@]}"; do
      deb=$(file_names "$version" "$line")
      [ -f "$repo/$pool/$deb" ] || continue
      rm -rf "$work/one"
      mkdir -p "$work/one/$pool"
      ln "$repo/$pool/$deb" "$work/one/$pool/"
      (cd "$work/one" && apt-ftparchive packages "$pool" 2>"$work/apt-ftparchive.log") ||
        { cat "$work/apt-ftparchive.log" >&2; fail "apt-ftparchive packages $deb"; }
    done >"$repo/dists/$apt_suite/main/binary-$debian/Packages"
    gzip -9n <"$repo/dists/$apt_suite/main/binary-$debian/Packages" \
      >"$repo/dists/$apt_suite/main/binary-$debian/Packages.gz"
  done < <(releases_lines debian "${dirs[@]}")
  local field options=()
  for field in "Origin clockface" "Label clockface" "Suite $apt_suite" "Codename $apt_suite" \
    "Components main" "Architectures ${arches[*]}" "Date $(date -u -R -d "@$epoch")" \
    "Valid-Until $(date -u -R -d "@$valid_until")" \
    "Description clockface, from its home page $url"; do
    options+=(-o "APT::FTPArchive::Release::${field%% *}=${field#* }")
  done
  # apt-ftparchive writes a Valid-Until, which the one above replaces,
  # only where it is given a time that the release is valid for.
  options+=(-o "APT::FTPArchive::Release::ValidTime=$((valid_until - epoch))")
  (cd "$repo/dists/$apt_suite" && apt-ftparchive "${options[@]}" release . >"$work/Release") ||
    fail "apt-ftparchive release"
  mv "$work/Release" "$repo/dists/$apt_suite/Release"
  sign clear "$repo/dists/$apt_suite/Release" "$repo/dists/$apt_suite/InRelease"
  sign armor "$repo/dists/$apt_suite/Release" "$repo/dists/$apt_suite/Release.gpg"
  cat <<EOT
Debian, Ubuntu and Raspberry Pi OS: apt
$(fetch_key gpg)
install -D -m 644 "\$key/clockface.gpg" /etc/apt/keyrings/clockface.gpg
cat >/etc/apt/sources.list.d/clockface.sources <<'EOF'
Types: deb
URIs: $url/debian
Suites: $apt_suite
Components: main
Signed-By: /etc/apt/keyrings/clockface.gpg
EOF
apt-get update
apt-get install clockface
)

# For ${arches[*]}; as one line of sources.list:
# deb [signed-by=/etc/apt/keyrings/clockface.gpg] $url/debian $apt_suite main
# To remove it: apt-get remove clockface &&
#   rm /etc/apt/sources.list.d/clockface.sources /etc/apt/keyrings/clockface.gpg
# A host that serves an older copy of the site: apt refuses it, and keeps
# the index it has.
EOT
}

# apt-get, with a state, sources and keyring of its own, from the
# page's sources and the key its set-up trusted: it offers
# the newest version; as root, a root of its own that holds the oldest,
# and this machine's C library, upgrades to it, and the program draws. A
# changed byte in the copy's InRelease is refused.
check_repository() {
  local arch state=$work/state into=$work/root policy version name
  # Each package there is the release's, as its check ran it.
  for version in "${versions[@]}"; do
    while IFS='|' read -r _ name _; do
      cmp -s "$site/debian/$apt_pool/$name" "$site/releases/$version/$name" ||
        fail "debian/$apt_pool/$name is not the release's"
    done < <(contents_files "$site/releases/$version" debian)
  done
  echo "   each package in the pool: the release's"
  arch=$(dpkg --print-architecture)
  mkdir -p "$state"/{etc/sources.list.d,etc/preferences.d,etc/apt.conf.d,etc/trusted.gpg.d,lists/partial,cache/archives/partial,log} \
    "$into/var/lib/dpkg"/{info,updates,triggers}
  cp "$trusted_key" "$state/clockface.gpg"
  # apt's settings, all of its own: read in place of the machine's.
  {
    printf 'Dir::Etc "%s/etc";\nDir::Etc::SourceList "/dev/null";\nDir::Etc::Trusted "/dev/null";\n' "$state"
    printf 'Dir::State "%s";\nDir::State::status "%s/var/lib/dpkg/status";\n' "$state" "$into"
    printf 'Dir::Cache "%s/cache";\nDir::Log "%s/log";\nDebug::NoLocking "1";\n' "$state" "$state"
    printf 'APT::Architecture "%s";\nAPT::Architectures { "%s"; };\n' "$arch" "$arch"
    printf 'DPkg::Options { "--root=%s"; "--log=%s/dpkg.log"; };\n' "$into" "$state"
    # As root, apt fetches as the user _apt, who cannot reach this folder.
    [ "$(id -u)" -ne 0 ] || echo 'APT::Sandbox::User "root";'
  } >"$state/apt.conf"
  apt_in() { APT_CONFIG=$state/apt.conf "$@"; }
  # apt's lists emptied, for an update that keeps nothing of the last.
  fresh_lists() {
    rm -rf "$state/lists"
    mkdir -p "$state/lists/partial"
  }
  # The page's sources, at the address "$1", with the key it trusted.
  sources() {
    sed -e "s|^URIs: .*/debian\$|URIs: $1/debian|" \
      -e "s|^Signed-By: .*|Signed-By: $state/clockface.gpg|" "$page_config" \
      >"$state/etc/sources.list.d/clockface.sources"
  }
  # The root's C library is this machine's.
  dpkg-query -s "libc6:$arch" | grep -E '^(Package|Version|Architecture|Multi-Arch|Maintainer|Description):' >"$into/var/lib/dpkg/status"
  echo "Status: install ok installed" >>"$into/var/lib/dpkg/status"

  sources "$served"
  run apt_in apt-get update
  ! grep -E '^(W|E):' "$log" || fail "apt-get update warned"
  policy=$(apt_in apt-cache -q policy clockface)
  grep -qxF "  Candidate: $newest" <<<"$policy" || fail "apt offers no clockface $newest:"$'\n'"$policy"
  echo "   apt-get update: signed by the site's key; apt offers $newest"
  (cd "$work" && run apt_in apt-get download "clockface=$newest")
  cmp "$work/clockface_${newest}_$arch.deb" "$site/releases/$newest/clockface_${newest}_$arch.deb" ||
    fail "apt-get download gave another file than the release's"
  echo "   apt-get download clockface=$newest: the release's own package"
  if installs_here debian "apt-get into a root"; then
    run apt_in apt-get install -y "clockface=$oldest"
    [ "$(dpkg-query --admindir="$into/var/lib/dpkg" -W -f '${Version}' clockface)" = "$oldest" ] ||
      fail "apt-get install clockface=$oldest installed another version"
    if [ "$oldest" != "$newest" ]; then
      run apt_in apt-get upgrade -y
    fi
    [ "$(dpkg-query --admindir="$into/var/lib/dpkg" -W -f '${Version}' clockface)" = "$newest" ] ||
      fail "the root does not hold clockface $newest"
    draws "$into/usr/bin/clockface"
    if [ "$oldest" != "$newest" ]; then
      echo "   a root with $oldest: apt-get upgrade took it to $newest"
    else
      echo "   apt-get install clockface: $newest"
    fi
  fi

  # An earlier site, served again in the site's place, once apt has the
  # site's: apt keeps the newer Release, and what it offers.
  if [ -n "$earlier" ]; then
    local dated
    fresh_lists
    sources "$replayed"
    run apt_in apt-get update
    dated=$(sed -n 's/^Date: //p' "$state/lists/"*_InRelease)
    serve_earlier
    apt_in apt-get update >"$work/replayed.log" 2>&1 || true
    [ "$(sed -n 's/^Date: //p' "$state/lists/"*_InRelease)" = "$dated" ] ||
      { cat "$work/replayed.log"; fail "apt-get update took the earlier site's older Release"; }
    grep -qxF "  Candidate: $newest" <<<"$(apt_in apt-cache -q policy clockface)" ||
      fail "apt offers another version than $newest once the earlier site is served"
    echo "   the earlier site, served again in its place: apt keeps the Release of $dated, and offers $newest"
  fi

  # A day after its Valid-Until, as apt sees the time, the repository is
  # taken no more.
  local valid_until
  valid_until=$(sed -n 's/^Valid-Until: //p' "$site/debian/dists/$apt_suite/Release")
  [ -n "$valid_until" ] || fail "the repository's Release has no Valid-Until"
  fresh_lists
  if faketime "$(date -u -d "$valid_until + 1 day" '+%F %T')" env APT_CONFIG="$state/apt.conf" \
    apt-get update >"$work/expired.log" 2>&1; then
    cat "$work/expired.log"
    fail "apt-get update took the repository a day after its Valid-Until, $valid_until"
  fi
  grep -q 'is expired' "$work/expired.log" ||
    { cat "$work/expired.log"; fail "apt-get update refused the repository after its Valid-Until, but not as expired"; }
  echo "   a day after its Valid-Until, $valid_until: apt-get update refuses it, expired"

  # One byte of the copy's InRelease changed, in what it signs.
  sed -i '0,/^ [0-9a-f]/s/^ \([0-9a-f]\)/ x/' "$tampered_dir/debian/dists/$apt_suite/InRelease"
  fresh_lists
  sources "$tampered"
  if apt_in apt-get update >"$work/tampered.log" 2>&1; then
    cat "$work/tampered.log"
    fail "apt-get update took a changed InRelease"
  fi
  ! compgen -G "$state/lists/*Packages*" >/dev/null || fail "apt kept the index of a changed InRelease"
  grep -q 'The following signatures were invalid: BADSIG' "$work/tampered.log" ||
    { cat "$work/tampered.log"; fail "apt-get update refused a changed InRelease, but not for its signature"; }
  echo "   a changed byte of InRelease: refused, a bad signature (BADSIG)"
}
