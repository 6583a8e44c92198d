#!/bin/sh
# Runs the Vim support's tests with no user configuration: syntax_test.lua in a headless Neovim,
# quickfix_test.vim in a headless Neovim and in Vim (when Vim is there). STACKRUN_LSP and
# STACKRUN_CHECK name the server and the checker, as built.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
command -v nvim >/dev/null || { echo "nvim is needed: apt-get install neovim" >&2; exit 1; }

status=0
nvim --headless -u NONE -i NONE -n -c "luafile $here/syntax_test.lua" || status=1

STACKRUN_TEST_OUT=$(mktemp)
export STACKRUN_TEST_OUT
trap 'rm -f "$STACKRUN_TEST_OUT"' EXIT
nvim --headless -u NONE -i NONE -n -S "$here/quickfix_test.vim" || status=1
if command -v vim >/dev/null; then
  vim -N -u NONE -i NONE -es -S "$here/quickfix_test.vim" </dev/null >/dev/null || status=1
else
  echo "quickfix_test.vim: no vim here, run in Neovim only" >&2
fi
cat "$STACKRUN_TEST_OUT"
exit $status
