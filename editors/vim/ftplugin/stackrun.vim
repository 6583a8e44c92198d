" stackrun: comments run from one | to the next.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

" A bar ends an Ex command unless escaped.
setlocal commentstring=\|%s\|
setlocal comments=
let b:undo_ftplugin = 'setlocal commentstring< comments<'
