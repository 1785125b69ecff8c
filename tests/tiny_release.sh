#!/usr/bin/env bash
# Makes a release of VERSION in DIR for the site's tests: every file that
# a release holds, by the names tools/lib.sh gives, each a real one of
# its kind but tiny, made in a second or two. The source archive holds
# this tree's README.md, INSTALL.md and packaging/description, and a
# changelog of VERSION alone; each package holds a program that only
# says its name; each static archive a manual page of a few lines. The
# sums and the source archive are signed by the key KEY of gpg's, in
# $GNUPGHOME, as tools/release.sh --sign signs a release.
#
# usage: tests/tiny_release.sh DIR VERSION KEY URL
#
#   DIR         an absent directory, for the release
#   VERSION     its version, such as 1.0.0
#   KEY         the OpenPGP key that signs it
#   URL         the home page that each package names
#   -h, --help  print this
#
# It needs dpkg-deb, rpmbuild, bsdtar and zstd.
set -euo pipefail
export LC_ALL=C TZ=UTC
umask 022
# shellcheck source=tools/lib.sh
. "$(dirname "$0")/../tools/lib.sh"
take_operands "$@"
[ ${#operands[@]} -eq 4 ] || refuse "DIR, VERSION, KEY and URL are needed"
dest=${operands[0]} version=${operands[1]} key=${operands[2]} url=${operands[3]}
[ ! -e "$dest" ] || refuse "$dest is there already"
require dpkg-deb:dpkg rpmbuild:rpm bsdtar:libarchive-tools zstd:zstd
make_work ""
mkdir "$dest"
contact='A Maintainer <a@example.org>'

# The program each package holds.
program() {
  mkdir -p "$1/usr/bin"
  printf '#!/bin/sh\necho clockface\n' >"$1/usr/bin/clockface"
  chmod 755 "$1/usr/bin/clockface"
}

# The source archive.
tree=$work/clockface-$version
mkdir -p "$tree/packaging"
cp "$root/README.md" "$root/INSTALL.md" "$tree/"
cp "$root/packaging/description" "$tree/packaging/"
printf '# Changes\n\n## %s (2027-01-01)\n\n- A change of %s.\n' "$version" "$version" >"$tree/CHANGELOG.md"
tar -czf "$dest/clockface-$version.tar.gz" -C "$work" "clockface-$version"

while IFS= read -r line; do
  arch_fields "$line" machine debian packages
  # The static program's archive, with its manual page.
  name=$(release_name static "$version" "$line")
  stem=${name%.tar.gz}
  mkdir -p "$work/$stem"
  printf '%s\n' '.Dd January 1, 2027' '.Dt CLOCKFACE 1' '.Os' '.Sh NAME' '.Nm clockface' \
    '.Nd draw clock faces' >"$work/$stem/clockface.1"
  echo "clockface $version" >"$work/$stem/NOTICE"
  tar -czf "$dest/$name" -C "$work" "$stem"
  if [[ " $packages " == *" debian "* ]]; then
    mkdir -p "$work/deb-$debian/DEBIAN"
    program "$work/deb-$debian"
    printf '%s\n' "Package: clockface" "Version: $version" "Architecture: $debian" \
      "Maintainer: $contact" "Homepage: $url" "Description: draws clock faces" \
      " It draws times as clock faces." >"$work/deb-$debian/DEBIAN/control"
    dpkg-deb --root-owner-group --build "$work/deb-$debian" \
      "$dest/$(release_name debian "$version" "$line")" >/dev/null
  fi
  if [[ " $packages " == *" rpm "* ]]; then
    cat >"$work/clockface.spec" <<EOF
Name: clockface
Version: $version
Release: 1
Summary: draws clock faces
License: MIT
URL: $url
%description
It draws times as clock faces.
%install
mkdir -p %{buildroot}/usr/bin
printf '#!/bin/sh\necho clockface\n' >%{buildroot}/usr/bin/clockface
%files
%attr(755, root, root) /usr/bin/clockface
EOF
    rpmbuild -bb --quiet --target "$machine" --define "_topdir $work/rpm" \
      --define "_build_id_links none" "$work/clockface.spec" >"$work/rpmbuild.log" 2>&1 ||
      { cat "$work/rpmbuild.log" >&2; fail "rpmbuild failed"; }
    cp "$work/rpm/RPMS/$machine/$(release_name rpm "$version" "$line")" "$dest/"
  fi
  if [[ " $packages " == *" arch "* ]]; then
    mkdir -p "$work/arch-$machine"
    program "$work/arch-$machine"
    printf '%s\n' "pkgname = clockface" "pkgbase = clockface" "pkgver = $version-1" \
      "pkgdesc = draws clock faces" "url = $url" "builddate = 1798761600" \
      "packager = $contact" "size = 32" "arch = $machine" "license = MIT" \
      "depend = glibc" >"$work/arch-$machine/.PKGINFO"
    mapfile -t names < <(release_name arch "$version" "$line")
    (cd "$work/arch-$machine" && bsdtar --zstd -cf "$dest/${names[0]}" .PKGINFO usr)
    echo "pkgver=$version" >"$dest/${names[1]}"
    echo "pkgbase = clockface" >"$dest/${names[2]}"
  fi
done < <(architectures)

release_contents "$version" >"$dest/CONTENTS"
(shopt -s dotglob && cd "$dest" && sha256sum -- * >"$work/SHA256SUMS" && mv "$work/SHA256SUMS" SHA256SUMS)
# The files a release signs, signed as tools/release.sh signs them.
while IFS= read -r signature; do
  gpg --batch --quiet --local-user "$key" --armor --digest-algo "$signature_digest" --detach-sign \
    --output "$dest/$signature" -- "$dest/${signature%"$signature_suffix"}"
done < <(release_signatures "$version")
