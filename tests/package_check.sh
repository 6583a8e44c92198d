#!/usr/bin/env bash
# Builds the Debian package (make package, into build/), checks it with lintian, installs it
# into a scratch root and checks what got installed: the binaries run, the manual pages are
# compressed and name documentation that is there, the README's links resolve.
#   tests/package_check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
make package > /dev/null
deb=$(ls build/stackrun_*.deb | head -n 1)
fail() { echo "package check: $*" >&2; exit 1; }

# Errors and warnings fail; informational tags are shown.
if ! report=$(lintian --display-info --fail-on error,warning "$deb" 2>&1); then
  printf '%s\n' "$report" >&2
  fail "lintian found errors or warnings in $(basename "$deb")"
fi
printf '%s\n' "$report" | grep -v '^running with root privileges' || true

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root has no packages, so the run-time libraries it depends on count as present.
dpkg --root="$root" --force-depends --force-not-root -i "$deb" > /dev/null 2>&1
docdir=/usr/share/doc/stackrun

example=$root$docdir/examples/hello.txt
got=$(printf '\n' | "$root/usr/bin/stackrun" "$example")
want=$(printf 'Executing %s\r\n\r\nHello, world!\r\n\r\nExecution complete.\r\n>' "$example")
if [ "$got" != "$want" ]; then
  printf '%s' "$got" | od -c | head -n 20 >&2
  fail "the installed stackrun wrote something else"
fi
version=$(dpkg-deb --field "$deb" Version)
[ "$("$root/usr/bin/stackrun-trace" --version)" = "stackrun-trace $version" ] ||
  fail "stackrun-trace --version does not say $version"

"$root/usr/bin/stackrun-check" "$example" ||
  fail "the installed stackrun-check finds warnings in $example"

# Every documentation path a page names is installed, and the pages name the guide, the
# examples and the version.
for page in stackrun stackrun-trace stackrun-check stackrun-lsp; do
  file=$root/usr/share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "no $page(1)"
  text=$(gzip -dc "$file")
  grep -q "^\.TH .* \"stackrun $version\"" <<< "$text" || fail "$page(1) does not carry $version"
  paths=$(grep -o '/[^ ]*share/doc/stackrun[^ ]*' <<< "$text" | sort -u)
  [ -n "$paths" ] || fail "$page(1) names no installed documentation"
  for path in $paths; do
    [[ $path == $docdir/* ]] || fail "$page(1) names $path, outside $docdir"
    [ -e "$root$path" ] || fail "$page(1) names $path, which is not installed"
  done
done
gzip -dc "$root/usr/share/man/man1/stackrun.1.gz" | grep -q "$docdir/docs/language.md" ||
  fail "stackrun(1) does not name the language guide"

# Relative links in the installed Markdown files point at installed files.
while IFS= read -r md; do
  dir=$(dirname "$md")
  for link in $(grep -o '](\([^)]*\))' "$md" | sed 's/^](//; s/)$//; s/#.*//'); do
    case $link in *://* | mailto:* | '') continue ;; esac
    [ -e "$dir/$link" ] || fail "${md#"$root"} links to $link, which is not installed"
  done
done < <(find "$root$docdir" -name '*.md')
[ -f "$root$docdir/README.md" ] || fail "no README.md"

echo "package check: $(basename "$deb") passes lintian, installs and runs"
