#!/bin/sh
# Runs the Vim support's tests (syntax_test.lua) in a headless Neovim with no user configuration.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
command -v nvim >/dev/null || { echo "nvim is needed: apt-get install neovim" >&2; exit 1; }

exec nvim --headless -u NONE -i NONE -n -c "luafile $here/syntax_test.lua"
