# shellcheck shell=bash
# What a kind of packaging/kinds is to the scripts, and they to it. A
# kind is the folder packaging/KIND, with its recipe and a kind.sh that
# sources this file first. tools/lib.sh's in_kind runs one of its
# functions in a shell of its own, with tools/lib.sh's helpers, which
# removes the directories it made (own_dir) when it ends. A kind sources
# no other kind; what two share is in a file of tools/ that both source.
# A script outside packaging/ names no kind; it asks the table, and
# calls the functions below.
#
# Every kind defines:
#   file_names VERSION LINE   prints the names of the files it makes for
#                             the line LINE of tools/architectures (empty
#                             for a kind made once a release), one a
#                             line, the first its package
#   make_files LINE           makes them in $out
#   check_file PATH LINE      checks the file PATH, the first name that
#                             file_names printed for LINE; a file that
#                             goes with it, as a recipe with its
#                             package, it finds beside it
# A kind may define:
#   check_files PATH...       a check of all its files in one run
#   missing_here              prints what it needs that this machine
#                             lacks, a line each
#   draft_release DIR VERSION succeeds when the release in DIR, of
#                             VERSION, is a draft, as its files say
#   unfit_folder DIR          prints why it cannot make its files in a
#                             release made in the folder DIR, if it
#                             cannot, and what to do instead
# A kind whose packages a repository of the site serves defines all of:
#   home_page DIR VERSION     prints the home page that its package of
#                             the release in DIR names
#   make_repository           makes its repository in $site/KIND/, and
#                             prints, as text, its heading, then the
#                             block that root runs whole to set it up
#                             and install from it: fetch_key's lines,
#                             which open it, then those that install
#                             the key that they leave in
#                             $key/clockface.gpg or .asc; the
#                             configuration, written from the page's
#                             text by cat >/etc/FILE <<'EOF'; the
#                             install, and ")", which closes it; then
#                             an empty line, and notes, as comments
#   key_commands              prints the commands that the set-up's key
#                             step runs as root, a line each, for which
#                             the site's check stands in as it runs it,
#                             as for the client that the block ends with
#   check_repository          installs from the served site with the
#                             family's own client, as the page says,
#                             and holds the client to refusing what
#                             the attacks of the site's check serve
# shellcheck disable=SC2034 # read by the test of the kinds
kind_defines=(file_names make_files check_file)
# shellcheck disable=SC2034 # read by the test of the kinds
kind_may_define=(check_files missing_here draft_release unfit_folder)
# shellcheck disable=SC2034 # read by the test of the kinds
kind_repository_defines=(home_page make_repository key_commands check_repository)

# What every function reads: the project's tree, which tools/lib.sh
# finds; a directory of its own, removed when the script ends; and the
# log that lib.sh's run writes a step's output to.
# shellcheck disable=SC2034 # read by the kinds
declare -g root work log

# make_files, from tools/release.sh: the release's version; the tree it
# is made from, $src; the folder it goes in, $out, which holds the
# source archive once that is made; the build's settings, as cmake
# options; and the environment of nothing else that a packager's tool
# runs in. $SOURCE_DATE_EPOCH dates every file.
# shellcheck disable=SC2034 # read by the kinds
declare -g version src out
# shellcheck disable=SC2034 # read by the kinds
declare -ga settings bare_env
# And the fingerprint of the key that signs the release, $signer, empty
# for one not signed; the source archive's signature is then beside the
# archive in $out, made as soon as the archive was. A rebuild names the
# signer of the release it makes again, and has no signature.
# shellcheck disable=SC2034 # read by the kinds
declare -g signer

# check_file and check_files, from tools/check_file.sh: the release, in
# $dir; the maintainer and home page every package names; whether the
# release is a draft (yes or no); its source archive unpacked, in
# $source; the native suite's program, $suite; the folder where the
# home page offers the releases, each in VERSION/ below it, $releases;
# and the helpers that tools/check_file.sh defines (launcher,
# program_tests, layout_files).
# shellcheck disable=SC2034 # read by the kinds
declare -g dir contact url draft source suite releases

# home_page and make_repository, from tools/site.sh, and check_repository
# take each release at its word, as its CONTENTS says (tools/lib.sh's
# contents_files, contents_lines, contents_name and releases_lines),
# never from the tables of the day. From tools/site.sh: the site, in
# $site; the versions it offers, oldest first, each in its folder
# ${release_of[VERSION]}, and the newest; the site's date, $epoch, and
# when its repositories lapse, $valid_until; and the key that signs it,
# by $fingerprint, with site.sh's sign and fetch_key.
# shellcheck disable=SC2034 # read by the kinds
declare -g site newest epoch valid_until fingerprint
# shellcheck disable=SC2034 # read by the kinds
declare -ga versions
# shellcheck disable=SC2034 # read by the kinds
declare -gA release_of

# check_repository, from tools/site_check.sh: beside $site, $versions,
# $newest, $oldest and $fingerprint, the site's address, $served; the
# key as the page's set-up has root trust it, $trusted_key; the
# configuration the page has root write, $page_config; a copy of the
# site that the check may change, at $tampered from $tampered_dir; an
# address, $replayed, that serves the site until serve_earlier serves
# the earlier site there, if one was given ($earlier); and the helpers
# that tools/site_check.sh defines (draws, installs_here, fresh_lists).
# shellcheck disable=SC2034 # read by the kinds
declare -g oldest served trusted_key page_config tampered tampered_dir replayed earlier
