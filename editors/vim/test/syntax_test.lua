-- Tests of the Vim support, run by run.sh in a headless Neovim started with -u NONE:
--  * the syntax file against the assertions of the VS Code grammar's fixtures, TextMate scopes
--    mapped to syntax groups, so both highlight the same code the same way;
--  * what the syntax file does beyond the grammar (operands split more than once);
--  * file type detection: *.srun, and a .txt program with a modeline;
--  * lua/stackrun.lua: starts a server over stdio for stackrun buffers, one per root.
local here = vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':p:h')
local vim_dir = vim.fn.fnamemodify(here, ':h')
local fixtures = vim_dir .. '/../vscode/test/grammar'

vim.opt.runtimepath:prepend(vim_dir)
vim.cmd('filetype on')
vim.cmd('syntax on')

local passed, failed = 0, 0
local function check(ok, where, message)
  if ok then
    passed = passed + 1
  else
    failed = failed + 1
    io.stdout:write('FAIL ' .. where .. ': ' .. message .. '\n')
  end
end

-- TextMate scope -> the syntax groups that stand for it. meta.* and source.* say nothing here.
local comment_groups = function(name)
  return name == 'stackrunComment' or name:match('^stackrun.*Gap$') ~= nil
end
local function set(...)
  local names = {}
  for _, name in ipairs({ ... }) do
    names[name] = true
  end
  return function(name)
    return names[name] == true
  end
end
local scope_groups = {
  ['comment.block'] = comment_groups,
  ['punctuation.definition.comment.begin'] = comment_groups,
  ['punctuation.definition.comment.end'] = comment_groups,
  ['constant.numeric.hex'] = set('stackrunConstant', 'stackrunConstantTail'),
  ['constant.numeric.count'] = set('stackrunCount'),
  ['keyword.operator.stack'] = set('stackrunStackOperation'),
  ['keyword.operator.logical'] = set('stackrunNor'),
  ['keyword.operator.comparison'] = set('stackrunCompare'),
  ['support.function.io'] = set('stackrunConsole'),
  ['keyword.control.halt'] = set('stackrunHalt'),
  ['keyword.other.nop'] = set('stackrunNop'),
  ['keyword.operator.swap'] = set('stackrunSwap'),
  ['keyword.operator.swap.conditional'] = set('stackrunConditionalSwap'),
  ['keyword.operator.command.push'] = set('stackrunPush'),
  ['constant.character.command'] = set('stackrunCommandChar'),
  ['keyword.control.command.run'] = set('stackrunRun'),
  ['keyword.operator.secondary'] = set('stackrunSecondary'),
  ['keyword.operator.stack.secondary'] = set('stackrunSecondary', 'stackrunSecondaryOperation'),
  ['keyword.operator.swap.secondary'] = set('stackrunSecondary', 'stackrunSecondarySwap'),
  ['keyword.operator.swap.conditional.secondary'] = set('stackrunSecondary', 'stackrunSecondarySwap'),
  ['keyword.operator.pair.secondary'] = set('stackrunSecondary'),
  ['constant.character.pair'] = set('stackrunPairFirst', 'stackrunPairSecond'),
  ['invalid.illegal.operand'] = set('stackrunInvalid', 'stackrunInvalidOperand'),
  ['keyword.other.label'] = set('stackrunLabelMark'),
  ['entity.name.function.label'] = set('stackrunLabelName1', 'stackrunLabelName2', 'stackrunLabelName3'),
  ['keyword.control.jump'] = set('stackrunJump'),
  ['variable.other.label'] = set('stackrunJumpName1', 'stackrunJumpName2', 'stackrunJumpName3'),
}

-- nil for scopes without a group (meta.*, source.*); an error for a scope nobody mapped.
local function groups_of(scope)
  local base = scope:gsub('%.stackrun$', '')
  if base:match('^meta%.') or base:match('^source') then
    return nil
  end
  local groups = scope_groups[base]
  assert(groups, 'no syntax group is mapped to the scope ' .. scope)
  return groups
end

local function group_at(lnum, col)
  return vim.fn.synIDattr(vim.fn.synID(lnum, col, 1), 'name')
end

local function scratch(lines)
  vim.cmd('enew!')
  vim.api.nvim_buf_set_lines(0, 0, -1, false, lines)
  vim.bo.filetype = 'stackrun'
end

-- The fixtures' format: a header, then source lines, each followed by assertion lines that start
-- with the header's comment token: "^^^ scopes - excluded" under the columns, or "<--- scopes"
-- from column 0.
local function run_fixture(path)
  local lines = vim.fn.readfile(path)
  local token = lines[1]:match('^(%S+)%s+SYNTAX TEST')
  assert(token, path .. ': no header')
  local source, assertions = {}, {}
  for i = 2, #lines do
    local line = lines[i]
    local rest = line:sub(#token + 1)
    if line:sub(1, #token) == token and (rest:match('^%s*%^') or rest:match('^%s*<~*%-+')) then
      local first, last, scopes
      if rest:match('^%s*%^') then
        local s, e = rest:find('%^+')
        first, last = #token + s - 1, #token + e - 1
        scopes = rest:sub(e + 1)
      else
        local tildes, dashes, after = rest:match('^%s*<(~*)(%-+)(.*)$')
        first, last = #tildes, #tildes + #dashes - 1
        scopes = after
      end
      local required, excluded, target = {}, {}, nil
      target = required
      for word in scopes:gmatch('%S+') do
        if word == '-' then
          target = excluded
        else
          table.insert(target, word)
        end
      end
      table.insert(assertions, {
        lnum = #source, first = first, last = last, required = required, excluded = excluded,
        where = vim.fn.fnamemodify(path, ':t') .. ':' .. i,
      })
    else
      table.insert(source, line)
    end
  end

  scratch(source)
  for _, a in ipairs(assertions) do
    for col = a.first, a.last do
      local name = group_at(a.lnum, col + 1)
      local problems = {}
      for _, scope in ipairs(a.required) do
        local groups = groups_of(scope)
        if groups and not groups(name) then
          table.insert(problems, 'wants ' .. scope)
        end
      end
      for _, scope in ipairs(a.excluded) do
        local groups = groups_of(scope)
        if groups and groups(name) then
          table.insert(problems, 'must not be ' .. scope)
        end
      end
      check(#problems == 0, a.where .. ' column ' .. col,
        table.concat(problems, ', ') .. ' in ' .. vim.inspect(source[a.lnum]) .. ', has "' .. name .. '"')
    end
  end
end

for _, path in ipairs(vim.fn.glob(fixtures .. '/*.srun', false, true)) do
  run_fixture(path)
end

-- Beyond the grammar: an operand spread over several lines and comments still follows its
-- instruction, however often it is split.
scratch({ '*a', '|one|b', '', '|two|c+', '^x|', 'y|', 'z. -', '|', '|', '4|z|', 'y.' })
for _, case in ipairs({
  { 1, 1, 'stackrunLabelMark' }, { 1, 2, 'stackrunLabelName1' },
  { 2, 2, 'stackrunLabelName2Gap' }, { 2, 6, 'stackrunLabelName2' },
  { 4, 6, 'stackrunLabelName3' }, { 4, 7, 'stackrunStackOperation' },
  { 5, 1, 'stackrunJump' }, { 5, 2, 'stackrunJumpName1' }, { 5, 3, 'stackrunJumpName2Gap' },
  { 6, 1, 'stackrunJumpName2Gap' }, { 6, 2, 'stackrunJumpName2Gap' },
  { 7, 1, 'stackrunJumpName2' }, { 7, 2, 'stackrunJumpName3' }, { 7, 4, 'stackrunSecondary' },
  { 8, 1, 'stackrunSecondaryGap' }, { 10, 1, 'stackrunPairFirst' },
  { 10, 3, 'stackrunPairSecondGap' }, { 11, 1, 'stackrunPairSecond' }, { 11, 2, 'stackrunConsole' },
}) do
  local lnum, col, want = case[1], case[2], case[3]
  local name = group_at(lnum, col)
  check(name == want, 'split operands ' .. lnum .. ':' .. col, 'wants ' .. want .. ', has "' .. name .. '"')
end

-- File type detection. Vim and Neovim leave modelines off for root.
vim.o.modeline = true
local dir = vim.fn.tempname()
vim.fn.mkdir(dir .. '/project/.git', 'p')
vim.fn.mkdir(dir .. '/project/src', 'p')
vim.fn.writefile({ '48.' }, dir .. '/project/src/hello.srun')
vim.fn.writefile({ '| vim: set ft=stackrun: |', '48.' }, dir .. '/project/code.txt')
vim.fn.writefile({ '48.' }, dir .. '/project/plain.txt')
for _, case in ipairs({
  { 'src/hello.srun', 'stackrun' }, { 'code.txt', 'stackrun' }, { 'plain.txt', 'text' },
}) do
  vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/project/' .. case[1]))
  check(vim.bo.filetype == case[2], 'file type of ' .. case[1],
    'wants ' .. case[2] .. ', has "' .. vim.bo.filetype .. '"')
end

-- The file type plugin: a program opens without an error, and comments go between bars.
vim.cmd('filetype plugin on')
vim.fn.writefile({ '48.' }, dir .. '/project/src/plugin.srun')
vim.v.errmsg = ''
local opened, problem = pcall(vim.cmd, 'edit ' .. vim.fn.fnameescape(dir .. '/project/src/plugin.srun'))
check(opened and vim.v.errmsg == '', 'the file type plugin loads',
  tostring(problem) .. ' ' .. vim.v.errmsg)
check(vim.bo.commentstring == '|%s|', 'commentstring', 'has "' .. vim.bo.commentstring .. '"')
vim.cmd('filetype plugin off')

vim.cmd('enew!')
check(group_at(1, 1) == '', 'a buffer of no file type', 'has no stackrun groups')

-- The language server, the real stackrun-lsp (STACKRUN_LSP names it): started for stackrun
-- buffers over stdio, rooted at the directory that holds .git, once for both files of the
-- project, and publishing its findings; a missing binary is reported once.
local server = os.getenv('STACKRUN_LSP') or 'stackrun-lsp'
vim.fn.writefile({ '01^nop' }, dir .. '/project/src/hello.srun')

local stackrun = require('stackrun')
local notes = {}
vim.notify = function(message)
  table.insert(notes, message)
end
vim.cmd('silent! %bwipeout!')
stackrun.setup({ cmd = { dir .. '/missing/stackrun-lsp' } })
vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/project/src/hello.srun'))
vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/project/code.txt'))
check(#notes == 1 and notes[1]:match('missing/stackrun%-lsp was not found') ~= nil, 'a missing server',
  'one note, has ' .. vim.inspect(notes))
vim.cmd('silent! %bwipeout!')

check(vim.fn.executable(server) == 1, 'the language server', server .. ' is not executable')
stackrun.setup({ cmd = { server } })
local buffers = {}
for _, name in ipairs({ 'src/hello.srun', 'code.txt', 'plain.txt' }) do
  vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/project/' .. name))
  buffers[name] = vim.api.nvim_get_current_buf()
end
local hello = buffers['src/hello.srun']
local published = vim.wait(10000, function()
  return #vim.diagnostic.get(hello) > 0
end, 50)
check(published, 'the server publishes the findings of hello.srun', 'no diagnostics')
if published then
  local found = vim.diagnostic.get(hello)[1]
  check(found.code == 'undefined-label' and found.lnum == 0 and found.col == 2,
    'the undefined label', vim.inspect(found))
end
local clients = vim.lsp.get_active_clients()
check(#clients == 1, 'one server for the project', #clients .. ' clients')
if #clients == 1 then
  local root = dir .. '/project'
  check(clients[1].config.root_dir == root, 'the root',
    'wants ' .. root .. ', has ' .. tostring(clients[1].config.root_dir))
  local id = clients[1].id
  check(vim.lsp.buf_is_attached(hello, id), 'hello.srun attached', '')
  check(vim.lsp.buf_is_attached(buffers['code.txt'], id), 'code.txt attached', '')
  check(not vim.lsp.buf_is_attached(buffers['plain.txt'], id), 'plain.txt not attached', '')
end

-- Completion with CTRL-X CTRL-O. lua/stackrun.lua sets 'omnifunc' when its client attaches; the
-- file type plugin sets it when the file type is set on a buffer whose server is attached, as
-- for a client started by hand, the way stackrun-lsp(1) shows, and never without a server.
-- Then a real completion in Insert mode: the labels come from the server, and CTRL-Y puts the
-- first in place of what was typed after ^.
local lsp_omnifunc = 'v:lua.vim.lsp.omnifunc'
for _, name in ipairs({ 'src/hello.srun', 'code.txt' }) do
  local has = vim.bo[buffers[name]].omnifunc
  check(has == lsp_omnifunc, 'omnifunc of ' .. name .. ' once the server is attached', 'has "' .. has .. '"')
end
vim.api.nvim_create_augroup('stackrun_lsp', { clear = true })
vim.cmd('filetype plugin on')
vim.fn.writefile({ '*top *tip 01 ^t' }, dir .. '/project/src/complete.srun')
vim.cmd('edit ' .. vim.fn.fnameescape(dir .. '/project/src/complete.srun'))
local by_hand = vim.lsp.start_client({ name = 'by hand', cmd = { server }, root_dir = dir .. '/project' })
vim.lsp.buf_attach_client(0, by_hand)
vim.wait(10000, function()
  return vim.lsp.get_client_by_id(by_hand).initialized
end, 50)
check(vim.bo.omnifunc == '', 'no omnifunc before the file type plugin sees a server',
  'has "' .. vim.bo.omnifunc .. '"')
vim.cmd('set filetype=stackrun')
check(vim.bo.omnifunc == lsp_omnifunc, 'omnifunc from the file type plugin', 'has "' .. vim.bo.omnifunc .. '"')
local shown = nil
local function wait_for_menu(tries)
  local items = vim.fn.complete_info({ 'items' }).items
  if #items > 0 or tries == 0 then
    shown = items
    vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes('<C-y><Esc>', true, false, true), 'n', false)
  else
    vim.fn.timer_start(50, function()
      wait_for_menu(tries - 1)
    end)
  end
end
vim.fn.timer_start(0, function()
  wait_for_menu(200)
end)
-- x: until the keys are used up; !: Insert mode stays, and the timer above ends it.
vim.o.showmode = false
vim.opt.shortmess:append('c')
vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes('A<C-x><C-o>', true, false, true), 'ntx!', false)
local words = {}
for _, item in ipairs(shown or {}) do
  table.insert(words, item.word)
end
table.sort(words)
check(vim.deep_equal(words, { 'tip', 'top' }), 'labels completed by CTRL-X CTRL-O', vim.inspect(words))
if #words > 0 then
  local line = vim.fn.getline(1)
  check(line == '*top *tip 01 ^' .. shown[1].word, 'CTRL-Y takes the first label', line)
end

io.stdout:write(passed .. ' passed, ' .. failed .. ' failed\n')
for _, client in ipairs(vim.lsp.get_active_clients()) do
  client.stop(true)
end
vim.fn.delete(dir, 'rf')
vim.cmd(failed == 0 and 'qall!' or 'cquit!')
