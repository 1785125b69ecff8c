# shellcheck shell=bash
# The RPMs, clockface-VERSION-1.MACHINE.rpm, built by rpmbuild from the
# spec the source archive carries (clockface.spec.in, rpm.cmake) with the
# static program, which needs nothing of the system it goes into, for
# every line of tools/architectures whose packages column names rpm; and
# the site's DNF repository of them.
# shellcheck source=tools/static_link.sh
. "${BASH_SOURCE[0]%/*}/../../tools/static_link.sh"

file_names() {
  local machine
  arch_fields "$2" machine
  echo "clockface-$1-1.$machine.rpm"
}

missing_here() {
  port_lists_missing
}

# rpmbuild cannot build in a directory whose path has a blank.
unfit_folder() {
  case $1 in
  *[[:space:]]*) echo "whose path has a blank, where rpmbuild cannot build: name a directory in a folder whose path has none" ;;
  esac
}

# rpmbuild reads no macros of the user's: Fedora's that Debian's rpm
# lacks (debian.macros), then the release's own settings
# (release.macros), as --define, a HOME of its own and an environment of
# nothing else. The archive it builds is the one it made itself, and
# its signature is not checked.
make_files() {
  local machine triplet macro body defines=()
  arch_fields "$1" machine triplet
  while read -r macro body; do
    case $macro in '' | '#'*) continue ;; esac
    defines+=(--define "${macro#%} $body")
  done < <(cat "$src/packaging/rpm/debian.macros" "$src/packaging/rpm/release.macros")
  if [ "$machine" != "$(uname -m)" ]; then
    defines+=(--define "__strip $triplet-strip" --define "__objdump $triplet-objdump")
  fi
  port_sysroot "$machine"
  run "${bare_env[@]}" "CMAKE_TOOLCHAIN_FILE=$work/toolchains/$(static_toolchain "$machine").cmake" \
    rpmbuild -tb --nodeps --with static --without check --without signature --target "$machine" \
    "${defines[@]}" --define "_topdir $work/rpm-$machine" \
    "$out/clockface-$version.tar.gz"
  cp "$work/rpm-$machine/RPMS/$machine/$(file_names "$version" "$1")" "$out/"
}

# The spec in the source archive is this release's, and rpmlint, with the
# project's configuration, finds neither an error nor a warning in it or
# in any RPM, in one run.
check_files() {
  local spec=$source/clockface.spec log=$work/rpmlint.log
  [ -f "$spec" ] || fail "the source archive holds no clockface.spec"
  grep -q "^Version: *$version\$" "$spec" || fail "clockface.spec is not for $version"
  grep -qxF "Source0:        $releases/%{version}/%{name}-%{version}.tar.gz" "$spec" ||
    fail "clockface.spec: Source0 is not the archive under $releases/%{version}"
  stoppable rpmlint -c "$root/packaging/rpm/rpmlint.toml" "$spec" "$@" >"$log" 2>&1 || true
  grep -q ' 0 errors, 0 warnings' "$log" || { cat "$log"; fail "rpmlint: clockface.spec ${*##*/}"; }
  echo "   rpmlint, with the spec: clean"
}

check_file() {
  local machine debian name unpacked requires program licensedir tag want runner
  arch_fields "$2" machine debian
  name=${1##*/}
  [ "$(rpm -qp --qf '%{ARCH}' "$1" 2>/dev/null)" = "$machine" ] || fail "$name: not for $machine"
  unpacked=$work/unpacked
  mkdir "$unpacked"
  rpm2cpio "$1" | (cd "$unpacked" && cpio -idm --quiet)
  program=$unpacked/usr/bin/clockface
  # The static program, which asks nothing of the root it goes into: no
  # C library, no program interpreter, nothing but rpm's own features.
  static_program "$program" || fail "$name: its program is not static"
  requires=$(rpm -qpR "$1" 2>/dev/null)
  ! grep -qv '^rpmlib(' <<<"$requires" ||
    fail "$name asks for more than rpm's own features:"$'\n'"$requires"
  echo "   a static program; Requires: rpm's own features alone"
  mapfile -t listing < <(layout_files)
  licensedir=$(printf '%s\n' "${listing[@]}" | sed -n 's|/LICENSE$||p')
  [ -n "$licensedir" ] || fail "the source's build installs no LICENSE"
  check_notice "$unpacked/$licensedir" "$debian" "$name"
  # Its license is that of what the program holds, as the notice names
  # it, and it names the project's home.
  for tag in "LICENSE:$(notice_license "$unpacked/$licensedir/NOTICE")" "URL:$url"; do
    want=${tag#*:}
    [ "$(rpm -qp --qf "%{${tag%%:*}}" "$1" 2>/dev/null)" = "$want" ] ||
      fail "$name: ${tag%%:*} is $(rpm -qp --qf "%{${tag%%:*}}" "$1" 2>/dev/null), not $want"
  done
  # Its files but directories, as the build lists them, with the notice.
  diff <(rpm -qp --qf '[%{FILEMODES:perms} /%{FILENAMES}\n]' "$1" 2>/dev/null |
    sed -n 's|^[^d][^ ]* //||p' | sort) \
    <({ printf '%s\n' "${listing[@]}" "$licensedir/NOTICE"
      notice_texts "$unpacked/$licensedir/NOTICE" | sed "s|^|$licensedir/|"; } | sort) ||
    fail "$name holds other files"
  runner=$(launcher "$2")
  if [ -n "$runner" ]; then
    program_tests "$program" "$runner"
  elif [ "$(id -u)" -ne 0 ]; then
    echo "   not installed with rpm --root: that needs root, and this is $(id -un)"
    program_tests "$program" ""
  else
    # Installed into a root of its own, run there, and removed, leaving
    # nothing behind.
    local rroot=$work/rpm-root before left
    local rpmroot=(rpm --root "$rroot" --dbpath /var/lib/rpm)
    # The directories a system has before any package is installed, as
    # its filesystem package makes them.
    mkdir -p "$rroot"/usr/{bin,share/{doc,licenses,man/man1}}
    before=$(cd "$rroot" && find . | sort)
    "${rpmroot[@]}" --initdb
    "${rpmroot[@]}" -i --nodeps --noscripts "$1" 2>"$work/rpm.log" ||
      { cat "$work/rpm.log"; fail "rpm -i $name"; }
    diff <(cd "$unpacked" && find . ! -type d | sort) \
      <(cd "$rroot" && find . ! -type d ! -path './var/*' | sort) ||
      fail "rpm -i put other files than the package's"
    program_tests "$rroot/usr/bin/clockface" ""
    "${rpmroot[@]}" -e clockface 2>"$work/rpm.log" || { cat "$work/rpm.log"; fail "rpm -e clockface"; }
    left=$(diff <(echo "$before") <(cd "$rroot" && find . ! -path './var' ! -path './var/*' | sort)) ||
      fail "rpm -e did not leave the root as it was: $left"
    echo "   installed with rpm --root, ran, removed: nothing left"
  fi
}

# The home page that the release's package in "$1", of version "$2",
# names.
home_page() {
  rpm -qp --qf '%{URL}' "$1/$(contents_name "$1" rpm)" 2>/dev/null
}

# The key step installs the key as root.
key_commands() {
  echo install
}

# The site's DNF repository, in $site/rpm: the packages of every version,
# signed by rpmsign, and createrepo_c's metadata, whose repomd.xml is
# signed as repomd.xml.asc. Prints the set-up, whose clockface.repo has
# dnf check both.
make_repository() {
  local repo=$site/rpm version name rpms=() dirs=()
  for version in "${versions[@]}"; do
    dirs+=("${release_of[$version]}")
    while IFS='|' read -r _ name _; do
      cp "${release_of[$version]}/$name" "$repo/"
      rpms+=("$repo/$name")
    done < <(contents_files "${release_of[$version]}" rpm)
  done
  # rpmsign has gpg sign as sign() does; no macros of the user's.
  run "${bare_env[@]}" "GNUPGHOME=${GNUPGHOME:-$HOME/.gnupg}" rpmsign --addsign --define "__gpg $(command -v gpg)" --define "_gpg_name $fingerprint" \
    --define "_gpg_digest_algo sha512" \
    --define "_gpg_sign_cmd_extra_args --batch --faked-system-time $epoch!" "${rpms[@]}"
  # The metadata holds each package's time, which is the release's.
  touch -d "@$epoch" "${rpms[@]}"
  run createrepo_c --no-database --simple-md-filenames --revision "$epoch" \
    --set-timestamp-to-revision "$repo"
  sign armor "$repo/repodata/repomd.xml" "$repo/repodata/repomd.xml.asc"
  cat <<EOT
Fedora, RHEL, Rocky and Alma Linux: dnf
$(fetch_key asc)
install -D -m 644 "\$key/clockface.asc" /etc/pki/rpm-gpg/RPM-GPG-KEY-clockface
cat >/etc/yum.repos.d/clockface.repo <<'EOF'
[clockface]
name=clockface
baseurl=$url/rpm
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=file:///etc/pki/rpm-gpg/RPM-GPG-KEY-clockface
EOF
dnf install clockface
)

# For $(releases_lines rpm "${dirs[@]}" | machines_of | paste -sd " ").
# To remove it: dnf remove clockface &&
#   rm /etc/yum.repos.d/clockface.repo /etc/pki/rpm-gpg/RPM-GPG-KEY-clockface
# A host that serves an older copy of the site: dnf upgrade says "Nothing
# to do", and dnf distro-sync goes back to that copy's release.
EOT
}

# dnf, as root, into an empty root of its own, from the page's
# clockface.repo and the key its set-up trusted, with gpgcheck and
# repo_gpgcheck on: it installs the oldest version and upgrades to the
# newest, and the program draws. A changed byte in the copy's repomd.xml
# is refused. Then openSUSE's zypper, likewise.
check_repository() {
  local into=$work/root conf=$work/dnf.conf version name ids signed
  # The key IDs of the site's key and its subkeys, any of which may sign.
  ids=$(gpg --batch --with-colons --show-keys "$site/KEY.asc" 2>/dev/null |
    awk -F: '$1 == "pub" || $1 == "sub" { print tolower($5) }')
  # Each RPM there is the release's, signed: the same payload, which the
  # release's check ran on its own architecture.
  for version in "${versions[@]}"; do
    while IFS='|' read -r _ name _; do
      cmp -s <(rpm2cpio "$site/rpm/$name") <(rpm2cpio "$site/releases/$version/$name") ||
        fail "rpm/$name holds another payload than the release's"
      signed=$(rpm -qp --qf '%{DSAHEADER:pgpsig} %{RSAHEADER:pgpsig}' "$site/rpm/$name" 2>/dev/null |
        sed -n 's/.*Key ID \([0-9a-fA-F]\{16\}\).*/\1/p' | tr 'A-F' 'a-f')
      if [ -z "$signed" ] || ! grep -qxF "$signed" <<<"$ids"; then
        fail "rpm/$name is not signed by the site's key"
      fi
    done < <(contents_files "$site/releases/$version" rpm)
  done
  echo "   each RPM: the release's payload, signed by the site's key"
  installs_here rpm "dnf --installroot" || return 0
  mkdir -p "$work/repos" "$into"
  # The page's repo file, at the address "$1", with the key it trusted,
  # as the file "$2".
  page_repo() {
    sed -e "s|^baseurl=.*/rpm\$|baseurl=$1/rpm|" -e "s|^gpgkey=file://.*|gpgkey=file://$trusted_key|" \
      "$page_config" >"$2"
  }
  # The client "$1", by its function "$1"_in, installs into the root "$2"
  # the oldest version, as the words "$4"... ask, and its command "$3"
  # takes it to the newest, checking both signatures; the program it
  # installed draws.
  installs_and_upgrades() {
    local client=$1 into_root=$2 upgrade=$3
    run "${client}_in" install "${@:4}"
    [ "$(rpm --root "$into_root" -q --qf '%{VERSION}' clockface)" = "$oldest" ] ||
      fail "$client install ${*:4} installed another version"
    [ "$oldest" = "$newest" ] || run "${client}_in" "$upgrade"
    [ "$(rpm --root "$into_root" -q --qf '%{VERSION}' clockface)" = "$newest" ] ||
      fail "$client: the root does not hold clockface $newest"
    draws "$into_root/usr/bin/clockface"
    if [ "$oldest" != "$newest" ]; then
      echo "   $client, into an empty root: it installed $oldest, then $client $upgrade took it to $newest, checking both signatures"
    else
      echo "   $client, into an empty root: it installed $newest alone, checking both signatures"
    fi
  }
  repo_file() { page_repo "$1" "$work/repos/clockface.repo"; }
  printf '%s\n' "[main]" "reposdir=$work/repos" "cachedir=$work/cache" "logdir=$work" \
    "persistdir=$work/persist" "install_weak_deps=0" >"$conf"
  dnf_in() {
    dnf -y -q --config "$conf" --installroot "$into" --releasever "$newest" \
      --setopt=reposdir="$work/repos" --setopt=cachedir="$work/cache" "$@"
  }
  repo_file "$served"
  if ! grep -qx 'gpgcheck=1' "$work/repos/clockface.repo" || ! grep -qx 'repo_gpgcheck=1' "$work/repos/clockface.repo"; then
    fail "clockface.repo does not have dnf check both the packages and the metadata"
  fi
  installs_and_upgrades dnf "$into" upgrade "clockface-$oldest"
  [ "$(rpm --root "$into" -qa | grep -vc '^gpg-pubkey-')" -eq 1 ] ||
    fail "dnf installed more than clockface: $(rpm --root "$into" -qa)"

  # One byte of the copy's repomd.xml changed.
  sed -i 's|<revision>\([0-9]\)|<revision>x|' "$tampered_dir/rpm/repodata/repomd.xml"
  repo_file "$tampered"
  rm -rf "$work/cache"
  if dnf_in makecache >"$work/tampered.log" 2>&1; then
    cat "$work/tampered.log"
    fail "dnf took a changed repomd.xml"
  fi
  grep -qi 'signature' "$work/tampered.log" ||
    { cat "$work/tampered.log"; fail "dnf refused a changed repomd.xml, but not for its signature"; }
  echo "   a changed byte of repomd.xml: refused, $(grep -im1 'signature' "$work/tampered.log")"

  # openSUSE's client, zypper, into an empty root of its own whose rpm
  # database holds the key the page's set-up trusted, from the page's
  # clockface.repo: it installs the oldest version and updates to the
  # newest, checking both signatures, and the changed repomd.xml is
  # refused.
  local zroot=$work/zypper-root
  mkdir -p "$zroot/etc/zypp/repos.d"
  run rpm --root "$zroot" --initdb
  run rpm --root "$zroot" --import "$trusted_key"
  zypper_repo() { page_repo "$1" "$zroot/etc/zypp/repos.d/clockface.repo"; }
  zypper_in() { zypper --root "$zroot" --non-interactive "$@"; }
  zypper_repo "$served"
  installs_and_upgrades zypper "$zroot" update --no-recommends "clockface=$oldest"
  zypper_repo "$tampered"
  if zypper_in refresh --force >"$work/zypper-tampered.log" 2>&1; then
    cat "$work/zypper-tampered.log"
    fail "zypper took a changed repomd.xml"
  fi
  grep -q "Signature verification failed for file 'repomd.xml'" "$work/zypper-tampered.log" ||
    { cat "$work/zypper-tampered.log"; fail "zypper refused a changed repomd.xml, but not for its signature"; }
  echo "   zypper: a changed byte of repomd.xml: refused, its signature verification failed"
}
