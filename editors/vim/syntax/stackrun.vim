" Vim syntax file for stackrun programs.
"
" The program is read left to right as the interpreter reads it: an instruction takes its operand
" characters with it, so an operand is never an instruction (/^ pushes ^, 4^ is a constant, the ^
" of *ab^ is part of the name). Letters count in either case. Lines are joined with nothing
" between them and comments vanish, so an operand may stand after a comment or on the next line:
" the operands follow their instruction as next groups, over line ends and comments. A * and the
" three characters after it define a label wherever they stand (the interpreter removes label
" definitions before it runs), so a * where an operand would be starts a definition instead.

if exists('b:current_syntax')
  finish
endif

let s:cpo_save = &cpo
set cpo&vim

syntax case ignore
" Comments and instructions go on across lines; only a read from the start is always right.
syntax sync fromstart

" ' nextgroup=...' for what may follow an instruction or an operand: one of |groups|, after any
" line ends and comments; |gap| is the comment that may stand before them.
function! s:Next(groups, gap) abort
  return ' nextgroup=' . join(a:groups + [a:gap], ',') . ' skipnl skipempty'
endfunction

" An operand character: |group| matches |pattern| only right after what names it, and {group}Gap
" is a comment standing before it.
function! s:Operand(group, pattern, next, nextGap) abort
  let l:follow = empty(a:next) ? '' : s:Next(a:next, a:nextGap)
  execute 'syntax match ' . a:group . ' /' . a:pattern . '/ contained' . l:follow
  execute 'syntax region ' . a:group . 'Gap start=/|/ end=/|/ contained'
        \ . s:Next([a:group], a:group . 'Gap')
  execute 'highlight default link ' . a:group . 'Gap stackrunComment'
endfunction

" Any character but a comment's | or a * (which starts a label definition).
let s:operand = '[^|*]'

syntax region stackrunComment start=/|/ end=/|/ contains=@Spell

" h c: a hex digit and any character.
execute 'syntax match stackrunConstant /[0-9a-f]/' . s:Next(['stackrunConstantTail'], 'stackrunConstantTailGap')
call s:Operand('stackrunConstantTail', s:operand, [], '')

" :n ;n \n and the counts of -:n -;n.
call s:Operand('stackrunCount', s:operand, [], '')
let s:count = s:Next(['stackrunCount'], 'stackrunCountGap')
execute 'syntax match stackrunSwap /:/' . s:count
execute 'syntax match stackrunConditionalSwap /;/' . s:count
execute 'syntax match stackrunRun /\\/' . s:count

" /x
execute 'syntax match stackrunPush +/+' . s:Next(['stackrunCommandChar'], 'stackrunCommandCharGap')
call s:Operand('stackrunCommandChar', s:operand, [], '')

" ^nnn
call s:Operand('stackrunJumpName3', s:operand, [], '')
call s:Operand('stackrunJumpName2', s:operand, ['stackrunJumpName3'], 'stackrunJumpName3Gap')
call s:Operand('stackrunJumpName1', s:operand, ['stackrunJumpName2'], 'stackrunJumpName2Gap')
execute 'syntax match stackrunJump /\^/' . s:Next(['stackrunJumpName1'], 'stackrunJumpName1Gap')

" *nnn: any three characters, a * among them too.
call s:Operand('stackrunLabelName3', '[^|]', [], '')
call s:Operand('stackrunLabelName2', '[^|]', ['stackrunLabelName3'], 'stackrunLabelName3Gap')
call s:Operand('stackrunLabelName1', '[^|]', ['stackrunLabelName2'], 'stackrunLabelName2Gap')
execute 'syntax match stackrunLabelMark /\*/' . s:Next(['stackrunLabelName1'], 'stackrunLabelName1Gap')

" -+ -@ -$, -:n -;n, -hy; any other character after - is invalid. Where the character after the -
" is on the same line the - takes the colour of what it makes; after a line end or a comment it
" keeps the plain one.
call s:Operand('stackrunPairSecond', s:operand, [], '')
" Defined first: the valid operations below take precedence over it.
syntax match stackrunInvalidOperand /[^|*]/ contained
syntax match stackrunSecondaryOperation /[+@$]/ contained
execute 'syntax match stackrunSecondarySwap /[:;]/ contained' . s:count
execute 'syntax match stackrunPairFirst /[0-9a-f]/ contained'
      \ . s:Next(['stackrunPairSecond'], 'stackrunPairSecondGap')
let s:afterMinus = ['stackrunInvalidOperand', 'stackrunSecondaryOperation', 'stackrunSecondarySwap',
      \ 'stackrunPairFirst']
syntax region stackrunSecondaryGap start=/|/ end=/|/ contained
      \ nextgroup=stackrunInvalidOperand,stackrunSecondaryOperation,stackrunSecondarySwap,stackrunPairFirst,stackrunSecondaryGap
      \ skipnl skipempty
execute 'syntax match stackrunSecondary /-/' . s:Next(s:afterMinus, 'stackrunSecondaryGap')
syntax match stackrunInvalid /-\ze[^|+@$:;0-9a-f]/ nextgroup=stackrunInvalidOperand

" Instructions of one character.
syntax match stackrunStackOperation /[+$@]/
syntax match stackrunNor /\~/
syntax match stackrunCompare /[!?]/
syntax match stackrunConsole /[.,'q]/
syntax match stackrunHalt /#/
syntax match stackrunNop /_/

highlight default link stackrunComment Comment
highlight default link stackrunSecondaryGap stackrunComment
highlight default link stackrunConstant Number
highlight default link stackrunConstantTail stackrunConstant
highlight default link stackrunCount Number
highlight default link stackrunSwap Operator
highlight default link stackrunConditionalSwap Conditional
highlight default link stackrunRun Repeat
highlight default link stackrunPush Operator
highlight default link stackrunCommandChar Character
highlight default link stackrunJump Conditional
highlight default link stackrunJumpName1 stackrunJumpName
highlight default link stackrunJumpName2 stackrunJumpName
highlight default link stackrunJumpName3 stackrunJumpName
highlight default link stackrunJumpName Identifier
highlight default link stackrunLabelMark Label
highlight default link stackrunLabelName1 stackrunLabelName
highlight default link stackrunLabelName2 stackrunLabelName
highlight default link stackrunLabelName3 stackrunLabelName
highlight default link stackrunLabelName Function
highlight default link stackrunSecondary Operator
highlight default link stackrunSecondaryOperation stackrunSecondary
highlight default link stackrunSecondarySwap stackrunSecondary
highlight default link stackrunPairFirst Character
highlight default link stackrunPairSecond Character
highlight default link stackrunInvalid Error
highlight default link stackrunInvalidOperand Error
highlight default link stackrunStackOperation Operator
highlight default link stackrunNor Operator
highlight default link stackrunCompare Operator
highlight default link stackrunConsole Function
highlight default link stackrunHalt Keyword
highlight default link stackrunNop Special

delfunction s:Next
delfunction s:Operand

let b:current_syntax = 'stackrun'

let &cpo = s:cpo_save
unlet s:cpo_save
