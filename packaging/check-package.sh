#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package, unpacks it into a scratch directory (no root, no
# container), checks what it holds (stripped programs, the documents, the free
# ROMs, the licence, the cable group of the service), starts the unpacked server
# headless on a cable shared with a group as the service's is, serves a LOAD to
# the unpacked orbix-vc and stops the server with SIGTERM.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORBIX_TESTS=OFF -DORBIX_BENCH=OFF \
  -DORBIX_SANITIZE=OFF >/dev/null
cmake --build "$build" >"$build.log" || { cat "$build.log" >&2; exit 1; }
(cd "$build" && rm -f orbix_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/orbix_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Depends

scratch=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

dpkg-deb -x "$deb" "$scratch/install"
bin="$scratch/install/usr/bin"
for f in usr/bin/orbix usr/bin/orbix-vc usr/bin/petconv usr/share/orbix/ORBIX.MDF usr/share/orbix/ORBIX.OPC \
         usr/share/man/man1/orbix.1 usr/share/man/man1/orbix-vc.1 usr/share/man/man1/petconv.1 \
         usr/lib/systemd/system/orbix.service usr/share/doc/orbix/copyright usr/share/doc/orbix/README.md \
         usr/share/doc/orbix/user-guide.md usr/share/doc/orbix/virtual-client.md \
         usr/share/doc/orbix/configuration.md usr/share/doc/orbix/wiring.md usr/share/doc/orbix/client-program.md \
         usr/share/doc/orbix/console.md usr/share/doc/orbix/parallel-ports.md \
         usr/share/orbix/c64-roms/LICENSE usr/share/orbix/c64-roms/kernal_generic.rom \
         usr/share/orbix/c64-roms/basic_generic.rom usr/share/orbix/c64-roms/chargen_openroms.rom; do
  [ -e "$scratch/install/$f" ] || { echo "package lacks $f" >&2; exit 1; }
done
for p in orbix orbix-vc petconv; do
  file -L "$bin/$p" | grep -q ', stripped' || { echo "usr/bin/$p is not stripped: $(file -L "$bin/$p")" >&2; exit 1; }
done
# The service shares its cable with the group orbix-cable, which the package creates.
unit="$scratch/install/usr/lib/systemd/system/orbix.service"
grep -q '^ExecStart=.*--link cable:/run/orbix/cable --cable-group orbix-cable' "$unit" ||
  { echo "the unit does not share its cable with orbix-cable" >&2; exit 1; }
grep -q '^SupplementaryGroups=.*orbix-cable' "$unit" || { echo "the service is not in orbix-cable" >&2; exit 1; }
grep -q '^RuntimeDirectory=orbix' "$unit" || { echo "the unit makes no /run/orbix" >&2; exit 1; }
control="$scratch/control"
dpkg-deb -e "$deb" "$control"
grep -q 'groupadd --system orbix-cable' "$control/postinst" || { echo "postinst makes no group orbix-cable" >&2; exit 1; }
echo "size: $(du -k "$deb" | cut -f1) KiB package, $(du -k "$bin/orbix" | cut -f1) KiB orbix"

mkdir -p "$scratch/C"
printf '\001\010HELLO' > "$scratch/C/HELLO.PRG"
# As the service does, with a group this user is in in place of orbix-cable.
group=$(id -gn)
"$bin/orbix" --headless --root "$scratch/C" --link "cable:$scratch/cable" --cable-group "$group" \
  >"$scratch/out" 2>"$scratch/err" &
server=$!
for _ in $(seq 1 600); do
  grep -q "Polled all" "$scratch/out" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
grep -q "Polled all" "$scratch/out" || { cat "$scratch/out" "$scratch/err" >&2; exit 1; }
# The first run took its defaults from the unpacked data directory.
[ -f "$scratch/C/ORBIX/ORBIX.OPC" ] || { echo "first run without the shipped ORBIX.OPC" >&2; exit 1; }

[ "$(stat -c '%a %G' "$scratch/cable")" = "660 $group" ] ||
  { echo "cable not shared with $group: $(stat -c '%a %G' "$scratch/cable")" >&2; exit 1; }

answer=$("$bin/orbix-vc" --link "cable:$scratch/cable" load /HELLO.PRG)
echo "orbix-vc: $answer"
[ "$answer" = 'start=$0801 end=$0806 error=0' ] || { echo "unexpected answer" >&2; exit 1; }

kill -TERM "$server"
status=0
wait "$server" || status=$?
server=
[ "$status" -eq 0 ] || { echo "server ended with $status after SIGTERM" >&2; cat "$scratch/err" >&2; exit 1; }
grep -q 'LOAD name="/HELLO.PRG"' "$scratch/err" || { echo "no log line for the LOAD" >&2; exit 1; }
echo "package check passed"
