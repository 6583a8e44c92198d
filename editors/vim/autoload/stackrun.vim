" Quickfix and location lists read from stackrun-check (compiler/stackrun.vim).
"
" stackrun-check counts a column in characters: the UTF-8 characters before it on its line, plus
" one, a tab and each byte that is no valid UTF-8 counting one. A list's column is a byte index
" (%c in 'errorformat'; %v would be a screen column, where a tab and a wide character count
" more), so after a list is read each column is turned into the byte column of the same
" character, from the line as it stands in the file the checker read.

" Where the entries that the running command adds start in its list.
let s:first = 0

" The compiler in use for the current buffer: :compiler sets b:current_compiler, :compiler!
" sets g:current_compiler.
function! s:Ours() abort
  return get(b:, 'current_compiler', get(g:, 'current_compiler', '')) ==# 'stackrun'
endfunction

function! s:Entries(command) abort
  return a:command =~# '^l' ? getloclist(0) : getqflist()
endfunction

" Bytes of the UTF-8 character at byte |at| of |text|, as stackrun-check decodes it: a byte
" that does not start a valid sequence is a character of its own.
function! s:Length(text, at) abort
  let lead = char2nr(a:text[a:at])
  if lead < 0x80
    return 1
  endif
  let [length, low, high] = [0, 0x80, 0xBF]
  if lead >= 0xC2 && lead <= 0xDF
    let length = 2
  elseif lead >= 0xE0 && lead <= 0xEF
    let length = 3
    let low = lead == 0xE0 ? 0xA0 : low
    let high = lead == 0xED ? 0x9F : high
  elseif lead >= 0xF0 && lead <= 0xF4
    let length = 4
    let low = lead == 0xF0 ? 0x90 : low
    let high = lead == 0xF4 ? 0x8F : high
  else
    return 1
  endif
  if a:at + length > strlen(a:text)
    return 1
  endif
  let second = char2nr(a:text[a:at + 1])
  if second < low || second > high
    return 1
  endif
  for i in range(2, length - 1)
    let next = char2nr(a:text[a:at + i])
    if next < 0x80 || next > 0xBF
      return 1
    endif
  endfor
  return length
endfunction

" The byte index (from 0) in |text| of the character at |column| (from 1); past the end of the
" line, one byte per character.
function! s:ByteIndex(text, column) abort
  let [at, counted, size] = [0, 1, strlen(a:text)]
  while counted < a:column && at < size
    let at += s:Length(a:text, at)
    let counted += 1
  endwhile
  return at + a:column - counted
endfunction

" The lines of the file of buffer |bufnr| as bytes, and how many bytes of the first line the
" buffer leaves out: a byte order mark that Vim takes away when it reads the file.
function! s:Lines(bufnr) abort
  let name = fnamemodify(bufname(a:bufnr), ':p')
  if !filereadable(name)
    return [[], 0]
  endif
  let lines = readfile(name, 'b')
  let bom = !empty(lines) && lines[0][0:2] ==# "\xef\xbb\xbf"
  if bom && (bufloaded(a:bufnr) ? !getbufvar(a:bufnr, '&bomb') : &fileencodings !~# 'ucs-bom')
    let bom = 0
  endif
  return [lines, bom ? 3 : 0]
endfunction

function! stackrun#QuickfixBefore(command) abort
  " The add commands (:caddexpr, :laddfile, ...) keep the entries already in the list, which
  " are converted already.
  let s:first = a:command =~# 'add' && s:Ours() ? len(s:Entries(a:command)) : 0
endfunction

function! stackrun#QuickfixAfter(command) abort
  if !s:Ours()
    return
  endif
  let entries = s:Entries(a:command)
  let files = {}
  let changed = 0
  for entry in entries[s:first :]
    if !entry.valid || entry.bufnr <= 0 || entry.lnum <= 0 || entry.col <= 0 || entry.vcol
      continue
    endif
    if !has_key(files, entry.bufnr)
      let files[entry.bufnr] = s:Lines(entry.bufnr)
    endif
    let [lines, skipped] = files[entry.bufnr]
    if entry.lnum > len(lines)
      continue
    endif
    let index = s:ByteIndex(lines[entry.lnum - 1], entry.col)
    if entry.lnum == 1
      let index = max([0, index - skipped])
    endif
    let entry.col = index + 1
    let changed = 1
  endfor
  let s:first = 0
  if !changed
    return
  endif
  if a:command =~# '^l'
    call setloclist(0, [], 'r', {'items': entries})
  else
    call setqflist([], 'r', {'items': entries})
  endif
endfunction
