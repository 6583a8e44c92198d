#!/usr/bin/env bash
# Builds the Debian package (make package, into build/), checks it with lintian, installs it
# into a scratch root and checks what got installed: the binaries run, the manual pages are
# compressed and name documentation that is there, the README's links resolve, the Vim and
# Neovim files are where both editors load them and work from there.
#   tests/package_check.sh
# STACKRUN_BUILD_DIR=DIR packages the configured build tree DIR instead of build/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${STACKRUN_BUILD_DIR:-}" ]; then
  cmake --build "$STACKRUN_BUILD_DIR" -j "$(nproc)" > /dev/null
  (cd "$STACKRUN_BUILD_DIR" && cpack -G DEB) > /dev/null
  deb=$(ls "$STACKRUN_BUILD_DIR"/stackrun_*.deb | head -n 1)
else
  make package > /dev/null
  deb=$(ls build/stackrun_*.deb | head -n 1)
fi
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
for page in stackrun stackrun-trace stackrun-check stackrun-lsp stackrun-dap; do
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

# The Vim and Neovim files: in /usr/share/vim-stackrun, linked as a package from the directories
# of Vim's and Neovim's default 'packpath' on Debian, and the editors' guide names no file that is
# not installed.
addon=/usr/share/vim-stackrun
for file in ftdetect/stackrun.vim ftplugin/stackrun.vim syntax/stackrun.vim compiler/stackrun.vim \
  autoload/stackrun.vim lua/stackrun.lua; do
  [ -f "$root$addon/$file" ] || fail "no $addon/$file"
done
[ ! -e "$root$addon/test" ] || fail "$addon holds the tests"
declare -A packpath=([vim]=/usr/share/vim/vimfiles [nvim]=/usr/share/nvim/site)
for editor in vim nvim; do
  link=${packpath[$editor]}/pack/dist-bundle/start/stackrun
  [ -L "$root$link" ] || fail "no link $link"
  [ "$(readlink -f "$root$link")" = "$(readlink -f "$root$addon")" ] ||
    fail "$link leads to $(readlink "$root$link"), not to $addon"
done
guide=$root$docdir/editors/README.md
for path in $(grep -o '/usr/[^ `*]*' "$guide" | sed 's/[.,:;)]*$//' | sort -u); do
  [ -e "$root$path" ] || fail "editors/README.md names $path, which is not installed"
done
for file in $(grep -o '`[a-z]*/stackrun\.[a-z]*`' "$guide" | tr -d '`' | sort -u); do
  [ -f "$root$addon/$file" ] || fail "editors/README.md names $file, which is not in $addon"
done

# Each editor on this machine has that directory in its default 'packpath', and loads the
# package from it: a program gets its file type, comment string and highlighting, the compiler is
# found, and Neovim finds the Lua module.
cat > "$root/check.vim" << EOF
call writefile([&packpath], '$root/packpath')
let &packpath = '$root' . (has('nvim') ? '${packpath[nvim]}' : '${packpath[vim]}')
packloadall
filetype plugin on
syntax on
edit $root/hello.srun
compiler stackrun
let s:found = [&filetype, &commentstring, get(b:, 'current_syntax', ''), &makeprg]
if has('nvim')
  call add(s:found, luaeval('pcall(require, "stackrun")') ? 'lua' : 'no lua')
endif
call writefile([join(s:found)], '$root/found')
qall!
EOF
printf '48.\n' > "$root/hello.srun"
checked=0
for editor in vim nvim; do
  command -v $editor > /dev/null || continue
  rm -f "$root/packpath" "$root/found"
  if [ $editor = vim ]; then
    timeout 60 vim -N -u NONE -i NONE -n -es -S "$root/check.vim" < /dev/null > /dev/null 2>&1 || true
    want='stackrun |%s| stackrun stackrun-check %:S'
  else
    timeout 60 nvim --headless -u NONE -i NONE -n -S "$root/check.vim" < /dev/null > /dev/null 2>&1 || true
    want='stackrun |%s| stackrun stackrun-check %:S lua'
  fi
  [[ ,$(cat "$root/packpath" 2> /dev/null), == *,${packpath[$editor]},* ]] ||
    fail "$editor's default packpath lacks ${packpath[$editor]}"
  got=$(cat "$root/found" 2> /dev/null || true)
  [ "$got" = "$want" ] || fail "$editor does not load the package: '$got', not '$want'"
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || echo "package check: neither vim nor nvim here, the Vim files not tried" >&2

echo "package check: $(basename "$deb") passes lintian, installs and runs; Vim and Neovim files" \
  "loaded by $checked editors"
