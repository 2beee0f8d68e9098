# shellcheck shell=bash
# Helpers shared by the Wine scripts; sourced, not run.

# Prints the pids of the processes that run in the Wine prefix $1: Wine hands WINEPREFIX
# down to every process it starts, including those it detaches from their parent.
# The caller itself is left out.
prefix_processes() {
  local prefix=$1 file pid
  # One grep over every environment (NUL-separated entries) instead of a pipeline per
  # process; unreadable files are processes that are gone or not ours to read.
  while IFS= read -r file; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [[ ${pid} == "$$" || ${pid} == "${BASHPID}" ]] && continue
    echo "${pid}"
  done < <(grep -l -s -z -x -F "WINEPREFIX=${prefix}" /proc/[0-9]*/environ)
}

# True when pid $1 runs the wineserver.
is_wineserver() {
  tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline" | grep -q 'wineserver'
}

# True while pid $1 runs. A process that has ended but was not yet reaped (its parent
# is gone and the reaper slow) still answers kill -0; it counts as ended.
is_running() {
  kill -0 "$1" 2>/dev/null || return 1
  ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# Ends the process recorded in pid file $1, but only while that pid still belongs to the
# program we started there, whose command line contains $2 (a stale pid may have been
# reused by anything else). TERM first, KILL after 5 s; the file goes in any case.
stop_recorded() {
  local pid_file=$1 name=$2 pid
  [[ -f ${pid_file} ]] || return 0
  pid=$(<"${pid_file}")
  rm -f "${pid_file}"
  [[ ${pid} =~ ^[0-9]+$ ]] || return 0
  tr '\0' ' ' 2>/dev/null <"/proc/${pid}/cmdline" | grep -q -- "${name}" || return 0
  kill -TERM "${pid}" 2>/dev/null || return 0
  for _ in $(seq 20); do
    is_running "${pid}" || return 0
    sleep 0.25
  done
  kill -KILL "${pid}" 2>/dev/null || true
}

# True when i386 programs run under qemu-i386 on this machine: binfmt_misc hands them to
# it (scripts/test registers it only where the kernel runs no i386 code). Tests of the
# scripts set QN_WINE_I386_EMULATED to 1 or 0 instead.
i386_emulated() {
  case ${QN_WINE_I386_EMULATED:-} in
    1) return 0 ;;
    0) return 1 ;;
  esac
  local entry=/proc/sys/fs/binfmt_misc/qemu-i386
  [[ -r ${entry} && $(head -n 1 "${entry}") == enabled ]]
}

# The machine a Windows executable is built for: i386, amd64, or unknown (no such file,
# e.g. a program of Wine's own named without a path, or not a PE file).
pe_machine() {
  local file=$1 offset machine
  [[ -f ${file} ]] || { echo unknown; return; }
  offset=$(od -An -t u4 -j 60 -N 4 "${file}" 2>/dev/null | tr -d ' ') || offset=
  [[ ${offset} =~ ^[0-9]+$ ]] || { echo unknown; return; }
  machine=$(od -An -t x2 -j "$((offset + 4))" -N 2 "${file}" 2>/dev/null | tr -d ' ') || machine=
  case ${machine} in
    014c) echo i386 ;;
    8664) echo amd64 ;;
    *) echo unknown ;;
  esac
}
