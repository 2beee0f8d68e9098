# shellcheck shell=bash
# Helpers shared by the Wine scripts; sourced, not run.

# Prints the pids of the processes that run in the Wine prefix $1: Wine hands WINEPREFIX
# down to every process it starts, including those it detaches from their parent.
# The caller itself is left out.
prefix_processes() {
  local prefix=$1 entry pid
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    [[ ${pid} == "$$" || ${pid} == "${BASHPID}" ]] && continue
    if tr '\0' '\n' 2>/dev/null <"${entry}/environ" | grep -qxF "WINEPREFIX=${prefix}"; then
      echo "${pid}"
    fi
  done
}

# True when pid $1 runs the wineserver.
is_wineserver() {
  tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline" | grep -q 'wineserver'
}
