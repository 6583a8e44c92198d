" stackrun: comments run from one | to the next.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

" A bar ends an Ex command unless escaped.
setlocal commentstring=\|%s\|
setlocal comments=
let b:undo_ftplugin = 'setlocal commentstring< comments<'

" Neovim: CTRL-X CTRL-O completes from the language server (label names after ^).
" lua/stackrun.lua sets this when its client attaches; here it is set when the file type is set
" on a buffer that has a running server already, one started by hand as well. Never without a
" server, where it would find nothing.
if has('nvim-0.7') && luaeval('require("stackrun").has_client(_A)', bufnr('%'))
  setlocal omnifunc=v:lua.vim.lsp.omnifunc
  let b:undo_ftplugin .= ' omnifunc<'
endif
