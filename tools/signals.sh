# shellcheck shell=bash
# Sourced by the project's scripts, so that HUP, INT and TERM end them at
# once, whether sent to the script alone or to its process group: what the
# script started ends with it, and its EXIT trap removes its files.
#
# bash runs a trap only once the command it waits for has ended, so a
# script runs each command that takes long as `at_once COMMAND...`: in the
# background, with a wait for it that a signal cuts short. The trap then
# stops every process below the script and leaves with 128 + the signal.
# COMMAND may be a function of the script's; it keeps standard input.

# Runs "$@" in the background and waits for it; its exit status is the
# command's.
at_once() {
  "$@" <&0 &
  wait "$!"
}

# Succeeds while process "$1" runs: it is there, and not a zombie waiting
# for whoever took it over to collect it.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Stops every process below this shell: all are found first, then sent
# TERM, then KILL for any still there a few seconds later.
stop_children() {
  local pids=() pid
  below() {
    local child
    for child in $(pgrep -P "$1"); do
      pids+=("$child")
      below "$child"
    done
  }
  below $$
  [ ${#pids[@]} -gt 0 ] || return 0
  kill -TERM "${pids[@]}" 2>/dev/null || true
  # This shell's own children, once reaped, are no longer there.
  wait 2>/dev/null || true
  for _ in $(seq 50); do
    for pid in "${pids[@]}"; do
      if running "$pid"; then
        sleep 0.1
        continue 2
      fi
    done
    return 0
  done
  kill -KILL "${pids[@]}" 2>/dev/null || true
}

on_signal() {
  trap '' HUP INT TERM
  stop_children
  exit "$1"
}
trap 'on_signal 129' HUP
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
