#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that it holds a desktop application: the
# program and its library (found without any library path), a valid desktop entry and the icon as SVG
# and as PNG files of each theme size.
set -euo pipefail

build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "install test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

program="$prefix/bin/Vantrel"
[ -x "$program" ] || fail "no executable at bin/Vantrel"
library="$(find "$prefix" -name libapp.so -type f | head -n 1)"
[ -n "$library" ] || fail "the application library is not installed"
resolved="$(env -u LD_LIBRARY_PATH ldd "$program" | awk '$1 == "libapp.so" { print $3 }')"
[ "$(readlink -f "$resolved")" = "$(readlink -f "$library")" ] ||
  fail "the program does not find its installed library (ldd: '$resolved')"
if env -u LD_LIBRARY_PATH ldd "$program" | grep -q "not found"; then
  fail "unresolved libraries: $(ldd "$program" | grep 'not found')"
fi

entry="$prefix/share/applications/vantrel.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
for line in "Name=Vantrel" "Exec=Vantrel" "Icon=vantrel" "Type=Application"; do
  grep -qx "$line" "$entry" || fail "the entry lacks '$line'"
done
grep -q "^Categories=.*Network;" "$entry" || fail "the entry has no Network category"

icons="$prefix/share/icons/hicolor"
[ -s "$icons/scalable/apps/vantrel.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256 512; do
  png="$icons/${size}x${size}/apps/vantrel.png"
  [ -s "$png" ] || fail "no ${size}x${size} icon"
  # The PNG header holds the width and height as big-endian numbers at bytes 16 and 20.
  read -r width height < <(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
print(*struct.unpack(">II", data[16:24]))' "$png")
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "${size}x${size} icon is ${width}x${height}"
done
echo "install test: $(find "$prefix" -type f | wc -l) files under the prefix, entry and icons in place"
