#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch directory (no root, no
# container), starts the unpacked server headless, serves a LOAD to the unpacked
# orbix-vc and stops the server with SIGTERM.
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
         usr/lib/systemd/system/orbix.service; do
  [ -e "$scratch/install/$f" ] || { echo "package lacks $f" >&2; exit 1; }
done

mkdir -p "$scratch/C"
printf '\001\010HELLO' > "$scratch/C/HELLO.PRG"
"$bin/orbix" --headless --root "$scratch/C" --link "cable:$scratch/cable" >"$scratch/out" 2>"$scratch/err" &
server=$!
for _ in $(seq 1 600); do
  grep -q "Polled all" "$scratch/out" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
grep -q "Polled all" "$scratch/out" || { cat "$scratch/out" "$scratch/err" >&2; exit 1; }
# The first run took its defaults from the unpacked data directory.
[ -f "$scratch/C/ORBIX/ORBIX.OPC" ] || { echo "first run without the shipped ORBIX.OPC" >&2; exit 1; }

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
