" The file type plugin and the compiler, run by run.sh in Vim and in Neovim, each started with no
" user configuration:
"  * a program opens with no error and gets the options of its file type;
"  * :make runs stackrun-check on it and lands, as :cc does, on the character each finding
"    names, whatever the bytes and screen cells before it on its line;
"  * lists read by :cgetexpr, added to by :caddexpr, location lists, and the lists of a buffer
"    whose compiler is another.
" STACKRUN_CHECK names the checker and STACKRUN_TEST_OUT the file for the results, which end with
" the line "N passed, N failed"; the editor exits with status 1 on a failure.
let s:vim_dir = fnamemodify(expand('<sfile>:p:h'), ':h')
execute 'set runtimepath^=' . fnameescape(s:vim_dir)
if !has('nvim')
  set encoding=utf-8
endif
filetype plugin on

let s:out = []
let s:passed = 0
let s:failed = 0
function! s:Check(ok, what, detail) abort
  if a:ok
    let s:passed += 1
  else
    let s:failed += 1
    call add(s:out, 'FAIL ' . a:what . ': ' . a:detail)
  endif
endfunction

let s:checker = $STACKRUN_CHECK
if !executable(s:checker)
  call s:Check(0, 'stackrun-check', 'STACKRUN_CHECK (' . s:checker . ') is not executable')
else
  " makeprg names the checker as it is found on PATH.
  let $PATH = fnamemodify(s:checker, ':p:h') . ':' . $PATH
endif

let s:dir = tempname()
call mkdir(s:dir, 'p')
let s:editor = has('nvim') ? 'Neovim' : 'Vim'

" A program opens without an error and gets its options.
let s:program = s:dir . '/program.srun'
let s:lines = [
      \ '|é😀|^nop',
      \ "\t|\t|^abc",
      \ '|a' . nr2char(0x301) . '|^xyz',
      \ '*top|é😀|*top',
      \ ]
call writefile(s:lines, s:program)
messages clear
let v:errmsg = ''
execute 'edit' fnameescape(s:program)
let s:messages = execute('messages')
call s:Check(v:errmsg ==# '' && s:messages !~# 'E\d\+:', s:editor . ': the program opens',
      \ v:errmsg . s:messages)
for [s:option, s:want] in [['filetype', 'stackrun'], ['commentstring', '|%s|'], ['comments', ''],
      \ ['omnifunc', '']]
  let s:has = eval('&l:' . s:option)
  call s:Check(s:has ==# s:want, s:editor . ': ' . s:option, 'has "' . s:has . '"')
endfor

" :make, then every finding: the line and the text from the cursor on, which the finding's
" character starts. Each line has something before it that makes bytes, characters and screen
" columns differ: two and four bytes, a character two cells wide, tabs, a combining accent.
compiler stackrun
call s:Check(&l:makeprg ==# 'stackrun-check %:S' && b:current_compiler ==# 'stackrun',
      \ s:editor . ': :compiler stackrun', 'makeprg "' . &l:makeprg . '"')
let s:findings = [
      \ [1, 'w', '^nop'], [2, 'w', '^abc'], [3, 'w', '^xyz'],
      \ [4, 'w', '*top'], [4, 'n', s:lines[3]], [4, 'i', s:lines[3][1 :]],
      \ ]

" What :cc shows for each entry of the quickfix list: [line, type, the text from the cursor on].
function! s:Landings() abort
  let landings = []
  for number in range(1, len(getqflist()))
    execute 'silent cc' number
    let entry = getqflist()[number - 1]
    call add(landings, [line('.'), entry.type, getline('.')[col('.') - 1 :]])
  endfor
  return landings
endfunction

function! s:CheckLandings(what, landings, findings) abort
  for finding in a:findings
    call s:Check(index(a:landings, finding) >= 0, s:editor . ': ' . a:what . ' ' . string(finding),
          \ 'lands at ' . string(filter(copy(a:landings), 'v:val[0] == finding[0]')))
  endfor
endfunction

silent make
call s:Check([line('.'), getline('.')[col('.') - 1 :]] ==# [1, '^nop'],
      \ s:editor . ': :make jumps to the first finding',
      \ line('.') . ':' . col('.'))
let s:made = getqflist()
call s:CheckLandings(':make', s:Landings(), s:findings)
silent cfirst
call s:Check(getline('.')[col('.') - 1 :] ==# '^nop', s:editor . ': :cfirst', 'col ' . col('.'))

" The same output read by :cgetexpr, then added again by :caddexpr: the entries already there
" stay as they are, the new ones are converted once.
let s:report = system('stackrun-check ' . shellescape(s:program))
cgetexpr s:report
let s:columns = map(getqflist(), 'v:val.col')
call s:Check(s:columns ==# map(copy(s:made), 'v:val.col'), s:editor . ': :cgetexpr',
      \ string(s:columns))
caddexpr s:report
let s:added = map(getqflist(), 'v:val.col')
call s:Check(s:added ==# s:columns + s:columns, s:editor . ': :caddexpr', string(s:added))
lgetexpr s:report
let s:located = map(getloclist(0), 'v:val.col')
call s:Check(s:located ==# s:columns, s:editor . ': :lgetexpr', string(s:located))

" A byte order mark, which Vim takes off the first line, and CR LF line ends.
let s:marked = s:dir . '/marked.srun'
call writefile(["\xef\xbb\xbf|😀|^bom\r", "|é|\t^crlf\r", ''], s:marked, 'b')
execute 'edit' fnameescape(s:marked)
compiler stackrun
silent make
call s:CheckLandings('byte order mark and CR LF', s:Landings(), [[1, 'w', '^bom'], [2, 'w', '^crlf']])

" A buffer whose compiler is not stackrun: its lists keep the columns as they were read.
enew
let &l:errorformat = getbufvar(s:program, '&errorformat')
cgetexpr s:report
call s:Check(getqflist()[0].col == 5, s:editor . ': another compiler''s list',
      \ 'column ' . getqflist()[0].col)

call add(s:out, s:editor . ': ' . s:passed . ' passed, ' . s:failed . ' failed')
call writefile(s:out, $STACKRUN_TEST_OUT, 'a')
call delete(s:dir, 'rf')
if s:failed > 0
  cquit!
endif
qall!
