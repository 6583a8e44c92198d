#!/usr/bin/env bash
# Builds the Debian package, installs it into a scratch root and runs the installed stackrun on
# an installed example.   tests/package_check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
make package BUILD="$build" > /dev/null
deb=$(ls "$build"/stackrun_*.deb | head -n 1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root has no packages, so the run-time libraries it depends on count as present.
dpkg --root="$root" --force-depends --force-not-root -i "$deb" > /dev/null 2>&1
example=$root/usr/share/doc/stackrun/examples/hello.txt
got=$(printf '\n' | "$root/usr/bin/stackrun" "$example")
want=$(printf 'Executing %s\r\n\r\nHello, world!\r\n\r\nExecution complete.\r\n>' "$example")
if [ "$got" != "$want" ]; then
  echo "package check: the installed stackrun wrote something else:" >&2
  printf '%s' "$got" | od -c | head -n 20 >&2
  exit 1
fi
for page in stackrun stackrun-trace; do
  [ -f "$root/usr/share/man/man1/$page.1" ] || { echo "package check: no $page(1)" >&2; exit 1; }
done
[ -x "$root/usr/bin/stackrun-trace" ] || { echo "package check: no stackrun-trace" >&2; exit 1; }
echo "package check: $(basename "$deb") installs and runs"
