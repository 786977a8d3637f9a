#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every command line of the shell examples in README.md and
# docs/user-guide.md, in order, in a scratch home, and checks the output the
# documents show for it. The server and the virtual client get a private cable
# (the documents use the default one); "./build.sh run" runs the built server,
# "./build-run/" is the build directory. A command line no rule here can run
# must be named in `elsewhere` with the check that covers it, so that a new
# example cannot go unchecked.
#   documented_commands.sh SOURCE_DIR BINARY_DIR
set -uo pipefail
source_dir=$1
binary_dir=$2

# Command lines that other checks run.
declare -A elsewhere=(
  ["./build.sh test"]=".ci/run"
  ["cd build-run && cpack -G DEB && sudo apt install ./orbix_*.deb"]="packaging/check-package.sh"
  ["./build-run/orbix-vc --emulate --load-prg build-run/client/orbix64.prg run --interactive"]="tests/c64/emulated_terminal_test.cpp (in tmux)"
)

scratch=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME=$scratch/home
mkdir -p "$HOME" "$scratch/work" "$scratch/bin"
cable=$scratch/cable
ln -s "$binary_dir" "$scratch/work/build-run"
for program in orbix orbix-vc; do
  printf '#!/bin/sh\nexec "%s/%s" --link "cable:%s" "$@"\n' "$binary_dir" "$program" "$cable" >"$scratch/bin/$program"
  chmod +x "$scratch/bin/$program"
done
export PATH=$scratch/bin:$PATH
cd "$scratch/work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The command lines of the fenced sh and console blocks, one a record:
# FILE<TAB>COMMAND<TAB>EXPECTED, where EXPECTED is the output the document shows
# (the console lines after "$ COMMAND", or a comment "# start=...", "# error=..." or a
# status "# NN, ...")
# with its lines joined by \x1f.
extract() {  # extract FILE
  awk -v file="$1" '
    function flush() { if (cmd != "") print file "\t" cmd "\t" expected; cmd = ""; expected = "" }
    /^[[:space:]]*```(sh|console)$/ { block = $0; sub(/^[[:space:]]*```/, "", block); next }
    /^[[:space:]]*```/ { flush(); block = ""; next }
    block == "sh" {
      line = $0
      sub(/^[[:space:]]+/, "", line)
      if (line ~ /^[[:space:]]*$/ || line ~ /^[[:space:]]*#/) next
      flush()
      comment = ""
      if (match(line, /[[:space:]]+#[[:space:]].*$/)) {
        comment = substr(line, RSTART, RLENGTH); line = substr(line, 1, RSTART - 1)
        sub(/^[[:space:]]+#[[:space:]]+/, "", comment)
      }
      cmd = line
      if (comment ~ /^(start=|error=|[0-9][0-9], )/) expected = comment
      flush()
    }
    block == "console" {
      if ($0 ~ /^\$ /) { flush(); cmd = substr($0, 3); next }
      if (cmd != "" && $0 !~ /^[[:space:]]*\.\.\.[[:space:]]*$/) expected = expected (expected == "" ? "" : "\x1f") $0
    }
    END { flush() }
  ' "$source_dir/$1"
}

stop_server() {
  [ -z "$server" ] && return 0
  kill -TERM "$server"
  local status=0
  wait "$server" || status=$?
  server=
  [ "$status" -eq 0 ] || fail "the server ended with $status after SIGTERM"
}

# A server on real ports: without the device the start is refused with status 1
# naming it, as documented (with one, nothing is started on this machine). The
# server on the cable goes on serving.
run_ppdev_server() {  # run_ppdev_server FILE COMMAND
  if [ -e /dev/parport0 ]; then
    echo "skipped (this machine has parallel ports): $2"
    return
  fi
  local out status=0
  out=$(timeout 60 bash -c "$2" </dev/null 2>&1) || status=$?
  [ "$status" -eq 1 ] && [[ $out == *parport* ]] || fail "$1: '$2' without the device: status $status, $out"
}

# A server on the cable: started in the background in place of the one before;
# it must poll its ports and show the start-up lines the document shows.
run_server() {  # run_server FILE COMMAND EXPECTED
  stop_server
  local out=$scratch/server.out
  # Emptied here: the background shell's own redirection may come after the
  # first look below, which would then see the last server's lines.
  : >"$out"
  bash -c "$2" </dev/null >"$out" 2>&1 &
  server=$!
  local deadline=$((SECONDS + 60))
  until grep -q "Polled all" "$out"; do
    kill -0 "$server" 2>/dev/null || break
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.1
  done
  if ! grep -q "Polled all" "$out"; then
    local status=running
    if ! kill -0 "$server" 2>/dev/null; then
      status=0
      wait "$server" || status=$?
      server=
    fi
    fail "$1: '$2' did not start (status $status): $(cat "$out")"
    return
  fi
  # The start-up lines the document shows, by their labels (paths and numbers differ).
  local IFS=$'\x1f' line
  for line in $3; do
    if [[ $line == " ■ "* ]]; then
      local label=${line%%:*}
      grep -qF -- "$label" "$out" || fail "$1: the start-up shows no '$label'"
    fi
  done
}

run_command() {  # run_command FILE COMMAND EXPECTED
  local out status=0
  out=$(bash -c "$2" </dev/null 2>&1) || status=$?
  [ "$status" -eq 0 ] || { fail "$1: '$2' ended with $status: $out"; return; }
  local expected=${3//$'\x1f'/$'\n'}
  # A request logged by the running server shows in its log, not here.
  local log_lines
  log_lines=$(grep -E '^[0-9]{4}-[0-9]{2}-[0-9]{2} .* port=' <<<"$expected")
  expected=$(grep -vE '^[0-9]{4}-[0-9]{2}-[0-9]{2} .* port=' <<<"$expected")
  [ -z "$expected" ] || [ "$out" = "$expected" ] || fail "$1: '$2' printed '$out', the document shows '$expected'"
}

ran=0
while IFS=$'\t' read -r file cmd expected; do
  [ -n "${elsewhere[$cmd]+set}" ] && { echo "checked by ${elsewhere[$cmd]}: $cmd"; continue; }
  actual=$cmd
  actual=${actual//.\/build-run\/orbix-vc/orbix-vc}
  actual=${actual//.\/build-run\/orbix/orbix}
  actual=${actual//--prefix \/usr\/local/--prefix $scratch\/usr\/local}
  echo "$file: $cmd"
  ran=$((ran + 1))
  case $actual in
    *"--link ppdev"*) run_ppdev_server "$file" "$actual" ;;
    "./build.sh run"*) run_server "$file" "orbix ${actual#./build.sh run}" "$expected" ;;
    "orbix "*) run_server "$file" "$actual" "$expected" ;;
    *) run_command "$file" "$actual" "$expected" ;;
  esac
  if [[ $actual == "cmake --install"* ]]; then
    for f in bin/orbix bin/orbix-vc bin/petconv share/orbix/ORBIX.MDF share/orbix/c64-roms/LICENSE \
             share/man/man1/orbix.1 share/doc/orbix/user-guide.md; do
      [ -e "$scratch/usr/local/$f" ] || fail "$file: the install lacks $f"
    done
  fi
done < <(extract README.md; extract docs/user-guide.md)
stop_server

[ "$ran" -gt 0 ] || fail "no command lines found"
[ "$failures" -eq 0 ] || exit 1
echo "every documented command line ran as shown"
