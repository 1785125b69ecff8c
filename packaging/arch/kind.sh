# shellcheck shell=bash
# The Arch Linux package, clockface-VERSION-1-MACHINE.pkg.tar.zst, made by
# makepkg with Arch's own settings (makepkg.conf) from the release's
# PKGBUILD (PKGBUILD.in), which goes with it, for the line of
# tools/architectures whose packages column names arch: this machine's,
# as makepkg makes that alone; and the site's pacman repository of it.
# shellcheck source=packaging/contract.sh
. "${BASH_SOURCE[0]%/*}/../contract.sh"

# The package; its recipe, the PKGBUILD; and the recipe's .SRCINFO, as
# makepkg --printsrcinfo prints it, which the AUR takes beside it.
file_names() {
  local machine
  arch_fields "$2" machine
  echo "clockface-$1-1-$machine.pkg.tar.zst"
  echo PKGBUILD
  echo .SRCINFO
}

# makepkg writes the directory it builds in into the package, so that is
# the same for every release of this source: /tmp/clockface-makepkg.SUM,
# named by the archive's checksum. makepkg runs as an ordinary user, as
# it must. As root, each build has a mount namespace of its own, with a
# /tmp of its own, where that folder is its own work folder: no other
# build, nor any other process, sees it, and it leaves nothing in the
# system's /tmp. It runs as a user of its own, a uid that no account
# and no process has; the folder, the recipe, the archive and the
# settings are root's, and that user writes only into build/, where
# makepkg builds (BUILDDIR), keeps what it fetches (SRCDEST) and puts
# the package (PKGDEST). As another user, the build is that user's, in
# that folder of /tmp, which two releases of one source take in turn,
# by a lock in the user's own runtime folder, or home.
make_files() {
  local machine archive sum arch_dir build_dir private as_user=() signed=() releases
  arch_fields "$1" machine
  [ "$machine" = "$(uname -m)" ] ||
    fail "tools/architectures has the Arch Linux package made for $machine, and makepkg makes this machine's, $(uname -m)"
  archive=$out/clockface-$version.tar.gz
  sum=$(sha256sum "$archive" | cut -c1-64)
  # Signed, its sources hold the archive's signature, as makepkg fetches
  # and checks it, against the key.
  if [ -n "${signer:-}" ]; then
    releases=$(build_fact "$work/dist" releases)
    # shellcheck disable=SC2016 # the recipe's own variables
    signed=("-DSIGNATURE_SOURCE="$'\n''        "$pkgname-$pkgver.tar.gz'"$signature_suffix"'::'"$releases"'/$pkgver/$pkgname-$pkgver.tar.gz'"$signature_suffix"'"'
      "-DSIGNATURE_SUM= 'SKIP'" "-DVALIDPGPKEYS="$'\n'"validpgpkeys=('$signer')")
  fi
  template "$src/packaging/arch/PKGBUILD.in" "$out/PKGBUILD" "-DARCH=$machine" \
    "-DSHA256=$sum" "${signed[@]}"
  arch_dir=/tmp/clockface-makepkg.${sum:0:16}
  build_dir=$arch_dir/build
  if [ "$(id -u)" -eq 0 ]; then
    private=$work/arch
    mkdir -m 755 "$private"
    mkdir -m 755 "$private/build"
    local uid
    uid=$(build_user)
    chown "$uid:$uid" "$private/build"
    # shellcheck disable=SC2016 # the words of the shell below
    as_user=(unshare --mount --propagation private sh -c
      'cd "$0" && mount -t tmpfs -o mode=1777 tmpfs /tmp && mkdir -m 755 "$1" &&
        mount --no-canonicalize --bind /proc/self/cwd "$1" && cd / && shift && exec "$@"' "$private" "$arch_dir"
      setpriv "--reuid=$uid" "--regid=$uid" --clear-groups)
  else
    private=$arch_dir
    take_turn "${XDG_RUNTIME_DIR:-$HOME}/.clockface-makepkg.${sum:0:16}.lock" \
      "another release of this source to make its package"
    own_dir 755 "$arch_dir" ||
      fail "$arch_dir is there already, left by a release that was killed: remove it"
    mkdir -m 755 "$build_dir"
  fi
  cp "$out/PKGBUILD" "$archive" "$src/packaging/arch/makepkg.conf" "$private/"
  chmod 644 "$private"/PKGBUILD "$private/${archive##*/}" "$private/makepkg.conf"
  # The signature beside the archive, and the key in the builder's gpg,
  # as a user who fetched both has them. A rebuild has neither: the
  # recipe names its signature all the same, which makepkg then takes
  # as it is, unchecked, as it changes nothing that the package holds.
  local unchecked=()
  if [ -f "$archive$signature_suffix" ]; then
    cp "$archive$signature_suffix" "$private/"
    gpg --batch --armor --export "$signer" >"$private/key.asc"
    chmod 644 "$private/${archive##*/}$signature_suffix" "$private/key.asc"
    run "${as_user[@]}" env -i "HOME=$build_dir" "PATH=$PATH" gpg --batch --quiet --no-autostart --import "$arch_dir/key.asc"
  elif [ -n "${signer:-}" ]; then
    echo "a rebuild: no signature" >"$private/${archive##*/}$signature_suffix"
    chmod 644 "$private/${archive##*/}$signature_suffix"
    unchecked=(--skippgpcheck)
  fi
  # On every core: Arch's makepkg.conf leaves MAKEFLAGS to the user.
  # makepkg's own, in the folder of the build, as its user, writing
  # into build/ alone.
  local in_build=("${as_user[@]}" env -i -C "$arch_dir" "${bare_env[@]:2}" "HOME=$build_dir"
    "TMPDIR=$build_dir" "BUILDDIR=$build_dir" "SRCDEST=$build_dir" "PKGDEST=$build_dir")
  run "${in_build[@]}" "PACKAGER=$(build_fact "$work/dist" contact)" "MAKEFLAGS=-j$(nproc)" \
    makepkg --nodeps --nocheck "${unchecked[@]}" --config "$arch_dir/makepkg.conf"
  cp "$private/build/$(file_names "$version" "$1" | first_line)" "$out/"
  # shellcheck disable=SC2016 # the words of the shell below
  run "${in_build[@]}" sh -c 'makepkg --printsrcinfo >"$0"' "$build_dir/.SRCINFO"
  cp "$private/build/.SRCINFO" "$out/"
}

# Prints a uid for a build of its own: one that no account names and no
# process runs as, from a range that accounts do not take.
build_user() {
  local uid
  for uid in $(seq 3900000000 3900000999); do
    if ! getent passwd "$uid" >/dev/null && ! pgrep -U "$uid" >/dev/null; then
      echo "$uid"
      return
    fi
  done
  fail "no uid of 3900000000 to 3900000999 is free for makepkg"
}

check_file() {
  local machine name sum line pkginfo proot pacman_in
  arch_fields "$2" machine
  name=${1##*/}
  # The PKGBUILD is the release's: its version, and the source archive's
  # checksum.
  grep -q "^pkgver=$version\$" "$dir/PKGBUILD" || fail "PKGBUILD: not pkgver=$version"
  sum=$(sha256sum "$dir/clockface-$version.tar.gz" | cut -c1-64)
  local wanted=("url='$url'" "# Maintainer: $contact") made_by
  # A signed release's recipe fetches the archive's signature, and checks
  # it against the key that made it; another's, neither.
  local signature=clockface-$version.tar.gz$signature_suffix
  if [ -f "$dir/$signature" ]; then
    made_by=$(signer_of "$dir/$signature" "$dir/clockface-$version.tar.gz") ||
      fail "$signature is no good signature"
    wanted+=("source=(\"\$pkgname-\$pkgver.tar.gz::$releases/\$pkgver/\$pkgname-\$pkgver.tar.gz\""
      "        \"\$pkgname-\$pkgver.tar.gz$signature_suffix::$releases/\$pkgver/\$pkgname-\$pkgver.tar.gz$signature_suffix\")"
      "sha256sums=('$sum' 'SKIP')" "validpgpkeys=('$made_by')")
  else
    wanted+=("source=(\"\$pkgname-\$pkgver.tar.gz::$releases/\$pkgver/\$pkgname-\$pkgver.tar.gz\")"
      "sha256sums=('$sum')")
    ! grep -q '^validpgpkeys=' "$dir/PKGBUILD" || fail "PKGBUILD names a key, and the release is not signed"
  fi
  for line in "${wanted[@]}"; do
    grep -qxF "$line" "$dir/PKGBUILD" || fail "PKGBUILD has no line $line"
  done
  # Its .SRCINFO is what makepkg --printsrcinfo prints of it, which runs
  # as an ordinary user alone: as root, nobody, in a folder of its own in
  # /tmp, which nobody reaches where the check's own folders are closed.
  local srcinfo as_user=()
  srcinfo=$(mktemp -d /tmp/clockface-srcinfo.XXXXXXXX)
  made_dirs+=("$srcinfo")
  chmod 755 "$srcinfo"
  cp "$dir/PKGBUILD" "$srcinfo/"
  chmod 644 "$srcinfo/PKGBUILD"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$srcinfo"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  "${as_user[@]}" env -i -C "$srcinfo" "PATH=$PATH" "HOME=$srcinfo" makepkg --printsrcinfo >"$work/srcinfo" 2>&1 ||
    { cat "$work/srcinfo"; fail "makepkg --printsrcinfo fails on the PKGBUILD"; }
  cmp -s "$work/srcinfo" "$dir/.SRCINFO" ||
    { diff "$work/srcinfo" "$dir/.SRCINFO"; fail ".SRCINFO is not what makepkg --printsrcinfo prints of the PKGBUILD"; }
  echo "   PKGBUILD: the release's version, sources and key; .SRCINFO: makepkg's of it"
  pkginfo=$(bsdtar -xOf "$1" .PKGINFO)
  for line in "pkgname = clockface" "pkgver = $version-1" "arch = $machine" \
    "license = MIT" "depend = glibc" "url = $url" "packager = $contact"; do
    grep -qxF "$line" <<<"$pkginfo" || fail ".PKGINFO has no '$line':"$'\n'"$pkginfo"
  done
  [ "$(grep -c '^depend = ' <<<"$pkginfo")" -eq 1 ] || fail ".PKGINFO: other dependencies:"$'\n'"$pkginfo"
  echo "   .PKGINFO: $version-1, MIT, depends on glibc"
  mkdir "$work/hardened"
  bsdtar -xf "$1" -C "$work/hardened" usr/bin/clockface
  check_hardened "$work/hardened/usr/bin/clockface" "$name"
  mapfile -t listing < <(layout_files)
  diff <(bsdtar -tf "$1" | grep -v -e '^\.' -e '/$' | sort) <(printf '%s\n' "${listing[@]}") ||
    fail "$name holds other files"
  proot=$work/pacman
  mkdir -p "$proot/root" "$proot/db" "$proot/hooks" "$proot/cache"
  printf '[options]\nArchitecture = %s\nSigLevel = Never\nLocalFileSigLevel = Never\n' "$machine" >"$proot/pacman.conf"
  pacman_in=(pacman --noconfirm --root "$proot/root" --dbpath "$proot/db" --config "$proot/pacman.conf"
    --hookdir "$proot/hooks" --cachedir "$proot/cache" --logfile "$proot/log")
  if [ "$(id -u)" -ne 0 ]; then
    # pacman installs as root only; the files are those listed above.
    echo "   not installed with pacman -U --root: that needs root, and this is $(id -un)"
    mkdir "$work/pkg"
    bsdtar -xf "$1" -C "$work/pkg"
    program_tests "$work/pkg/usr/bin/clockface" ""
    return
  fi
  "${pacman_in[@]}" -U -dd --noscriptlet "$1" >"$proot/out" 2>&1 || { cat "$proot/out"; fail "pacman -U $name"; }
  diff <(cd "$proot/root" && find . ! -type d | sed 's|^\./||' | sort) <(printf '%s\n' "${listing[@]}") ||
    fail "pacman -U put other files than the package's"
  program_tests "$proot/root/usr/bin/clockface" ""
  "${pacman_in[@]}" -R clockface >"$proot/out" 2>&1 || { cat "$proot/out"; fail "pacman -R clockface"; }
  [ -z "$(ls -A "$proot/root")" ] || fail "pacman -R left: $(cd "$proot/root" && find .)"
  echo "   installed with pacman -U --root, ran, removed: nothing left"
}

# The home page that the release's package in "$1", of version "$2",
# names.
home_page() {
  bsdtar -xOf "$1/$(contents_name "$1" arch)" .PKGINFO |
    sed -n 's/^url = //p'
}

# The key step adds the key to pacman's keyring and signs it as root.
key_commands() {
  echo pacman-key
}

# The site's pacman repository, in $site/arch/MACHINE: the packages of
# every version, each with its signature, and repo-add's database of the
# newest, clockface.db and clockface.files, signed too. repo-add dates
# what it packs by the clock, so the database is packed again, dated by
# the release. Prints the setup.
make_repository() {
  local version line machine repo name db dirs=()
  for version in "${versions[@]}"; do dirs+=("${release_of[$version]}"); done
  while IFS= read -r line; do
    arch_fields "$line" machine
    repo=$site/arch/$machine
    mkdir -p "$repo" "$work/db-$machine"
    for version in "${versions[@]}"; do
      name=$(contents_name "${release_of[$version]}" arch "$machine") || continue
      cp "${release_of[$version]}/$name" "$repo/"
      sign binary "$repo/$name" "$repo/$name.sig"
      # Each newer version takes the place of the one before.
      run repo-add --quiet "$work/db-$machine/clockface.db.tar.gz" "$repo/$name"
    done
    for db in db files; do
      rm -rf "$work/unpacked-$db"
      mkdir "$work/unpacked-$db"
      bsdtar -xf "$work/db-$machine/clockface.$db.tar.gz" -C "$work/unpacked-$db"
      (cd "$work/unpacked-$db" && find . -mindepth 1 -printf '%P\n' | sort |
        tar --create --no-recursion --verbatim-files-from --files-from=- --format=gnu \
          --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode=u=rwX,go=rX) |
        gzip -9n >"$repo/clockface.$db"
      sign binary "$repo/clockface.$db" "$repo/clockface.$db.sig"
    done
  done < <(releases_lines arch "${dirs[@]}")
  cat <<EOT
Arch Linux: pacman
$(fetch_key asc)
pacman-key --add "\$key/clockface.asc"
pacman-key --lsign-key $fingerprint
cat >/etc/pacman.d/clockface.conf <<'EOF'
SigLevel = Required DatabaseRequired
Server = $url/arch/\$arch
EOF
grep -qxF '[clockface]' /etc/pacman.conf ||
  printf '\n[clockface]\nInclude = /etc/pacman.d/clockface.conf\n' >>/etc/pacman.conf
pacman -Syu clockface
)

# For $(releases_lines arch "${dirs[@]}" | machines_of | paste -sd " ").
# To remove it: pacman -R clockface, the two lines from /etc/pacman.conf,
#   then rm /etc/pacman.d/clockface.conf && pacman-key --delete $fingerprint
# A host that serves an older copy of the site: pacman -Syu keeps what is
# installed, and pacman -Syuu goes back to that copy's release.
EOT
}

# pacman, as root, into an empty root of its own, with a keyring of its
# own that holds the key the page's set-up trusted, signed locally as the
# page says, and the page's clockface.conf (SigLevel = Required
# DatabaseRequired): it installs the oldest version from its
# URL, upgrades to the newest with -Syu, and the program draws. The C
# library it depends on is this machine's, assumed installed.
check_repository() {
  local into=$work/root conf=$work/pacman.conf keys=$work/gnupg machine name glibc version line
  # Each package there is the release's, as its check ran it.
  for version in "${versions[@]}"; do
    while IFS= read -r line; do
      name=$(contents_name "$site/releases/$version" arch "$line")
      arch_fields "$line" machine
      cmp -s "$site/arch/$machine/$name" "$site/releases/$version/$name" ||
        fail "arch/$machine/$name is not the release's"
    done < <(contents_lines "$site/releases/$version" arch)
  done
  echo "   each package: the release's"
  installs_here arch "pacman --root" || return 0
  machine=$(uname -m)
  mkdir -p "$into/var/lib/pacman" "$work/cache" "$work/hooks"
  {
    printf '%s\n' "[options]" "Architecture = $machine" "SigLevel = Required DatabaseRequired" \
      "LocalFileSigLevel = Required" "RemoteFileSigLevel = Required"
    echo "[clockface]"
    cat "$page_config"
  } >"$conf"
  grep -qx 'SigLevel = Required DatabaseRequired' <(sed '1,/^\[clockface\]/d' "$conf") ||
    fail "clockface.conf does not require signed packages and database"
  run pacman-key --gpgdir "$keys" --init
  run pacman-key --gpgdir "$keys" --add "$trusted_key"
  run pacman-key --gpgdir "$keys" --lsign-key "$fingerprint"
  glibc=$(dpkg-query -W -f '${Version}' libc6 2>/dev/null | sed 's/-.*//') || glibc=
  pacman_in() {
    pacman --noconfirm --root "$into" --dbpath "$into/var/lib/pacman" --config "$conf" \
      --gpgdir "$keys" --cachedir "$work/cache" --hookdir "$work/hooks" --logfile "$work/pacman.log" "$@"
  }
  local assumed=(--assume-installed "glibc${glibc:+=$glibc}")
  if [ "$oldest" != "$newest" ]; then
    name=$(contents_name "$site/releases/$oldest" arch "$machine")
    run pacman_in -U "${assumed[@]}" "$served/arch/$machine/$name"
    [ "$(pacman_in -Q clockface 2>/dev/null)" = "clockface $oldest-1" ] ||
      fail "pacman -U $name installed another version"
    run pacman_in -Syu "${assumed[@]}"
  else
    run pacman_in -Syu "${assumed[@]}" clockface
  fi
  [ "$(pacman_in -Q clockface 2>/dev/null)" = "clockface $newest-1" ] || fail "the root does not hold clockface $newest-1"
  draws "$into/usr/bin/clockface"
  if [ "$oldest" != "$newest" ]; then
    echo "   an empty root: pacman -U took $oldest from the site, then pacman -Syu took it to $newest"
  else
    echo "   an empty root: pacman -Syu clockface installed $newest"
  fi
}
