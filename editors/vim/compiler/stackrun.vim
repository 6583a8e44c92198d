" stackrun-check as the compiler of stackrun programs:
"   :compiler stackrun
"   :make               checks the current file; :make other.srun checks that one as well
" stackrun-check counts columns in characters and a quickfix list counts them in bytes: the
" lists this compiler's 'errorformat' reads are converted right after, so that :cfirst, :cnext
" and the jump of :make land on the character a finding names (see autoload/stackrun.vim).
if exists('current_compiler')
  finish
endif
let current_compiler = 'stackrun'

if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif

let s:cpo_save = &cpo
set cpo&vim

CompilerSet makeprg=stackrun-check\ %:S
" FILE:LINE:COLUMN: warning: ..., information: ... and note: ... (a place a finding refers to).
CompilerSet errorformat=%f:%l:%c:\ %tarning:\ %m,%f:%l:%c:\ %tnformation:\ %m,%f:%l:%c:\ %tote:\ %m

" Every command that reads a list with 'errorformat'; the functions leave alone the lists of
" a buffer whose compiler is another.
let s:commands = 'make,lmake,cfile,cgetfile,caddfile,lfile,lgetfile,laddfile,'
      \ . 'cexpr,cgetexpr,caddexpr,lexpr,lgetexpr,laddexpr,'
      \ . 'cbuffer,cgetbuffer,caddbuffer,lbuffer,lgetbuffer,laddbuffer'
augroup stackrun_quickfix
  autocmd!
  execute 'autocmd QuickFixCmdPre' s:commands "call stackrun#QuickfixBefore(expand('<amatch>'))"
  execute 'autocmd QuickFixCmdPost' s:commands "call stackrun#QuickfixAfter(expand('<amatch>'))"
augroup END
unlet s:commands

let &cpo = s:cpo_save
unlet s:cpo_save
