-- Neovim's own LSP client against stackrun-lsp: run by CTest as
--   nvim --headless --clean -c "luafile neovim_client.lua"
-- with STACKRUN_LSP (the server binary) and STACKRUN_LSP_FIXTURES (this directory's fixtures)
-- in the environment. Every mismatch is listed on standard error and Neovim exits with status 1.
-- Positions are LSP positions: lines from 0, columns in UTF-16 units (the client's encoding);
-- line 2 of labels.txt starts with "é😀", one unit and two.

local server = assert(os.getenv('STACKRUN_LSP'), 'STACKRUN_LSP is not set')
local fixtures = assert(os.getenv('STACKRUN_LSP_FIXTURES'), 'STACKRUN_LSP_FIXTURES is not set')
local timeout_ms = 5000
local failures = {}

local function fail(what)
  table.insert(failures, what)
end

local function check_equal(actual, expected, what)
  if not vim.deep_equal(actual, expected) then
    fail(what .. ': expected ' .. vim.inspect(expected) .. ', got ' .. vim.inspect(actual))
  end
end

local function check_contains(text, pieces, what)
  for _, piece in ipairs(pieces) do
    if type(text) ~= 'string' or not text:find(piece, 1, true) then
      fail(what .. ': ' .. vim.inspect(piece) .. ' missing in ' .. vim.inspect(text))
    end
  end
end

local function range(l1, c1, l2, c2)
  return { start = { line = l1, character = c1 }, ['end'] = { line = l2, character = c2 } }
end

-- The last diagnostics the server published, as it sent them.
local published = {}
local exit_code = nil

local function start(path)
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local bufnr = vim.api.nvim_get_current_buf()
  local id = vim.lsp.start_client({
    name = 'stackrun-lsp',
    cmd = { server },
    root_dir = fixtures,
    flags = { debounce_text_changes = 0 },
    handlers = {
      ['textDocument/publishDiagnostics'] = function(err, result, ctx, config)
        published[result.uri] = result
        vim.lsp.diagnostic.on_publish_diagnostics(err, result, ctx, config)
      end,
    },
    on_exit = function(code)
      exit_code = code
    end,
  })
  local client = vim.lsp.get_client_by_id(id)
  vim.lsp.buf_attach_client(bufnr, id)
  assert(vim.wait(timeout_ms, function()
    return client.server_capabilities ~= nil
  end), 'the server did not answer initialize')
  return client, bufnr, vim.uri_from_bufnr(bufnr)
end

-- Opens |path| in the current window and attaches |client| to its buffer.
local function open(client, path)
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local bufnr = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(bufnr, client.id)
  return bufnr, vim.uri_from_bufnr(bufnr)
end

local function request(client, bufnr, method, params)
  local response, problem = client.request_sync(method, params, timeout_ms, bufnr)
  assert(response, method .. ' got no response: ' .. tostring(problem))
  return response
end

local function at(uri, line, character)
  return { textDocument = { uri = uri }, position = { line = line, character = character } }
end

-- Waits for diagnostics of |uri| for document version |version|.
local function diagnostics_for(uri, version)
  local arrived = vim.wait(timeout_ms, function()
    return published[uri] ~= nil and published[uri].version == version
  end)
  assert(arrived, 'no diagnostics for version ' .. version .. ' of ' .. uri)
  return published[uri].diagnostics
end

local function check_diagnostics(client, bufnr, uri)
  local got = diagnostics_for(uri, vim.lsp.util.buf_versions[bufnr])
  local summary = {}
  for _, d in ipairs(got) do
    table.insert(summary, { d.code, d.severity, d.source, d.range })
  end
  check_equal(summary, {
    { 'duplicate-label', 2, 'stackrun', range(2, 8, 2, 12) },
    { 'undefined-label', 2, 'stackrun', range(3, 5, 3, 9) },
    { 'invalid-operand', 2, 'stackrun', range(3, 10, 3, 12) },
    { 'unused-label', 3, 'stackrun', range(3, 14, 3, 17) },
  }, 'diagnostics')
  local related = got[1] and got[1].relatedInformation or {}
  check_equal(#related == 1 and related[1].location, { uri = uri, range = range(0, 12, 0, 16) },
    'the duplicate definition points at the one that counts')
  check_contains(related[1] and related[1].message, { 'counts' }, 'the related message')
  -- Neovim turns the UTF-16 columns into byte columns of the buffer line "é😀 41. *lop".
  local in_buffer = vim.diagnostic.get(bufnr, { lnum = 2 })
  check_equal(#in_buffer == 1 and { in_buffer[1].col, in_buffer[1].end_col }, { 11, 15 },
    'byte columns of the duplicate definition in the buffer')
  check_equal(client.offset_encoding, 'utf-16', 'the client encoding')
  check_equal(client.server_capabilities.positionEncoding, 'utf-16', 'the negotiated encoding')
end

local function check_hover(client, bufnr, uri)
  local cases = {
    { 2, 4, range(2, 4, 2, 6), { 'push constant', '`0x41` = 65', "`'A'`" } },
    { 1, 6, range(1, 6, 1, 10), { '**jump**', 'label `lop` is defined at 1:13' } },
    { 3, 7, range(3, 5, 3, 9), { 'no label defines `nop`' } },
    { 0, 13, range(0, 12, 0, 16), { 'label definition', '1 jump names it' } },
    { 2, 9, range(2, 8, 2, 12), { 'does not count', 'definition at 1:13' } },
    { 1, 3, range(1, 3, 1, 4), { '**rotate**', '`… z b a → … b a z`' } },
  }
  for _, case in ipairs(cases) do
    local what = string.format('hover at %d:%d', case[1], case[2])
    local result = request(client, bufnr, 'textDocument/hover', at(uri, case[1], case[2])).result
    check_equal(result and result.range, case[3], what .. ' range')
    check_contains(result and result.contents.value, case[4], what)
  end
  local comment = request(client, bufnr, 'textDocument/hover', at(uri, 0, 3))
  check_equal(comment.result, nil, 'hover inside a comment')
end

local function check_navigation(client, bufnr, uri)
  local counting = { uri = uri, range = range(0, 13, 0, 16) }
  for _, from in ipairs({ { 1, 8 }, { 2, 10 }, { 0, 14 } }) do
    local result = request(client, bufnr, 'textDocument/definition', at(uri, from[1], from[2]))
    check_equal(result.result, counting, 'definition from ' .. from[1] .. ':' .. from[2])
  end
  local undefined = request(client, bufnr, 'textDocument/definition', at(uri, 3, 6))
  check_equal(undefined.result, nil, 'definition of an undefined label')

  local params = at(uri, 1, 8)
  params.context = { includeDeclaration = true }
  check_equal(request(client, bufnr, 'textDocument/references', params).result, {
    counting,
    { uri = uri, range = range(1, 7, 1, 10) },
    { uri = uri, range = range(2, 9, 2, 12) },
  }, 'references with declarations')
  params.context.includeDeclaration = false
  check_equal(request(client, bufnr, 'textDocument/references', params).result,
    { { uri = uri, range = range(1, 7, 1, 10) } }, 'references without declarations')

  check_equal(request(client, bufnr, 'textDocument/documentHighlight', at(uri, 0, 14)).result, {
    { range = range(0, 13, 0, 16), kind = 3 },
    { range = range(1, 7, 1, 10), kind = 2 },
    { range = range(2, 9, 2, 12), kind = 3 },
  }, 'highlights')

  local symbols = request(client, bufnr, 'textDocument/documentSymbol',
    { textDocument = { uri = uri } }).result or {}
  local outline = {}
  for _, s in ipairs(symbols) do
    table.insert(outline, { s.name, s.kind, s.selectionRange })
  end
  check_equal(outline, {
    { 'lop', 12, range(0, 13, 0, 16) },
    { 'lop', 12, range(2, 9, 2, 12) },
    { 'end', 12, range(3, 1, 3, 4) },
    { 'zzz', 12, range(3, 14, 3, 17) },
  }, 'document symbols')
end

-- Decodes semantic tokens into {line, column, length, type, modifier bits}.
local function decode_tokens(data, legend)
  local tokens, line, column = {}, 0, 0
  for k = 1, #data, 5 do
    line = line + data[k]
    column = (data[k] == 0) and column + data[k + 1] or data[k + 1]
    table.insert(tokens, { line, column, data[k + 2], legend.tokenTypes[data[k + 3] + 1], data[k + 4] })
  end
  return tokens
end

local function check_tokens(client, bufnr, uri)
  local legend = client.server_capabilities.semanticTokensProvider.legend
  local result = request(client, bufnr, 'textDocument/semanticTokens/full',
    { textDocument = { uri = uri } }).result
  local tokens = decode_tokens(result and result.data or {}, legend)
  local line2 = vim.tbl_filter(function(t)
    return t[1] == 2
  end, tokens)
  check_equal(line2, {
    { 2, 4, 2, 'number', 0 },
    { 2, 6, 1, 'method', 0 },
    { 2, 8, 1, 'keyword', 0 },
    { 2, 9, 3, 'function', 3 },
  }, 'semantic tokens of line 2 (a definition that does not count)')
  check_equal(tokens[1], { 0, 0, 8, 'comment', 0 }, 'the comment token')
  check_equal(vim.tbl_filter(function(t)
    return t[1] == 1 and t[4] == 'function'
  end, tokens), { { 1, 7, 3, 'function', 0 }, { 1, 12, 3, 'function', 0 } }, 'jump names')
end

local function check_rename(client, bufnr, uri)
  local prepared = request(client, bufnr, 'textDocument/prepareRename', at(uri, 1, 8)).result
  check_equal(prepared, { range = range(1, 7, 1, 10), placeholder = 'lop' }, 'prepareRename')
  for _, refused in ipairs({ { 'ab', 'three characters' }, { 'END', 'taken' } }) do
    local params = at(uri, 1, 8)
    params.newName = refused[1]
    local response = request(client, bufnr, 'textDocument/rename', params)
    check_equal(response.err and response.err.code, -32803, 'rename to ' .. refused[1])
    check_contains(response.err and response.err.message, { refused[2] }, 'rename to ' .. refused[1])
  end

  local params = at(uri, 2, 10)
  params.newName = 'top'
  local edit = request(client, bufnr, 'textDocument/rename', params).result
  check_equal(edit and #edit.changes[uri], 3, 'rename edits')
  vim.lsp.util.apply_workspace_edit(edit, client.offset_encoding)
  check_equal(vim.api.nvim_buf_get_lines(bufnr, 0, 3, false),
    { "|a loop| 03 *top +'", '01 @ ?^top ^end', 'é😀 41. *top' }, 'the text after the rename')

  -- The buffer's edits reached the server as incremental changes.
  local got = diagnostics_for(uri, vim.lsp.util.buf_versions[bufnr])
  check_contains(got[1] and got[1].message, { 'label "top" is defined again' }, 'diagnostics after the rename')
  local hover = request(client, bufnr, 'textDocument/hover', at(uri, 1, 6)).result
  check_contains(hover and hover.contents.value, { 'label `top` is defined at 1:13' }, 'hover after the rename')
end

local function check_completion(client, bufnr, uri)
  local line = vim.api.nvim_buf_get_lines(bufnr, 3, 4, false)[1]
  vim.api.nvim_buf_set_text(bufnr, 3, #line, 3, #line, { ' ^t' })
  local column = select(2, vim.str_utfindex(line)) + 3
  local result = request(client, bufnr, 'textDocument/completion', at(uri, 3, column)).result
  local labels = {}
  for _, item in ipairs(result and result.items or {}) do
    table.insert(labels, item.label)
    check_equal(item.textEdit and item.textEdit.range, range(3, column - 1, 3, column),
      'completion of ' .. item.label .. ' replaces what was typed after ^')
  end
  table.sort(labels)
  check_equal(labels, { 'end', 'top', 'zzz' }, 'labels completed after ^')
  local elsewhere = request(client, bufnr, 'textDocument/completion', at(uri, 2, 4)).result
  check_equal(elsewhere and #elsewhere.items, 0, 'no completion outside a jump')
end

-- Waits until |done| holds, and says |what| did not happen otherwise.
local function wait_for(done, what)
  if not vim.wait(timeout_ms, done) then
    fail(what .. ' did not happen within ' .. timeout_ms .. ' ms')
  end
end

-- Calls, through the client's own commands: calls.txt queues `^sub` with `/b/u/s/^` on its
-- first line and runs it with `\4` (byte column 18); `sub` is defined on line 2.
local function check_calls(client)
  local bufnr, uri = open(client, fixtures .. '/calls.txt')
  check_equal(diagnostics_for(uri, vim.lsp.util.buf_versions[bufnr]), {}, 'diagnostics of calls.txt')
  for _, from in ipairs({ { 13, 'the queued u' }, { 18, 'the \\ of the call' } }) do
    vim.api.nvim_win_set_cursor(0, { 1, from[1] })
    vim.lsp.buf.definition()
    wait_for(function()
      return vim.api.nvim_win_get_cursor(0)[1] == 2
    end, 'definition from ' .. from[2])
    check_equal(vim.api.nvim_win_get_cursor(0), { 2, 1 }, 'definition from ' .. from[2])
  end

  vim.fn.setqflist({}, 'r', { items = {} })
  vim.lsp.buf.references()
  wait_for(function()
    return #vim.fn.getqflist() > 0
  end, 'references from the definition')
  local listed = {}
  for _, item in ipairs(vim.fn.getqflist()) do
    table.insert(listed, { item.bufnr == bufnr, item.lnum, item.col })
  end
  check_equal(listed, { { true, 1, 19 }, { true, 2, 2 } }, 'references of sub: the call and the definition')
  vim.cmd('cclose')

  vim.api.nvim_win_set_cursor(0, { 1, 18 })
  vim.lsp.buf.rename('top')
  wait_for(function()
    return vim.api.nvim_buf_get_lines(bufnr, 1, 2, false)[1] ~= '*sub 00 01^ret'
  end, 'rename from the call')
  check_equal(vim.api.nvim_buf_get_lines(bufnr, 0, -1, false),
    { '|calls| 01/p/o/t/^\\4 #', '*top 00 01^ret', '*ret' }, 'the text after renaming the call')
  local hover = request(client, bufnr, 'textDocument/hover', at(uri, 0, 18)).result
  check_contains(hover and hover.contents.value, { 'Calls `top`, defined at 2:1' }, 'hover of the renamed call')
end

-- Picks the code action titled |title| from what vim.lsp.buf.code_action offers at the cursor;
-- the titles offered when there is none.
local function apply_code_action(title)
  local offered = nil
  local select = vim.ui.select
  vim.ui.select = function(items, opts, on_choice)
    offered = {}
    for _, item in ipairs(items) do
      local shown = opts.format_item(item)
      table.insert(offered, shown)
      if shown == title then
        return on_choice(item)
      end
    end
    on_choice(nil)
  end
  vim.lsp.buf.code_action()
  wait_for(function()
    return offered ~= nil
  end, 'code actions offered')
  vim.ui.select = select
  return offered
end

-- fixes.txt: a jump to `lxp` where `lop` is defined, and a constant split over lines 2 and 3.
local function check_fixes(client)
  local bufnr, uri = open(client, fixtures .. '/fixes.txt')
  diagnostics_for(uri, vim.lsp.util.buf_versions[bufnr])
  vim.api.nvim_win_set_cursor(0, { 1, 18 })
  local offered = apply_code_action('Change `lxp` to `lop` (defined at 1:9)')
  wait_for(function()
    return vim.api.nvim_buf_get_lines(bufnr, 0, 1, false)[1] ~= '|fixes| *lop 01 ^lxp'
  end, 'the fix of the jump (offered: ' .. vim.inspect(offered) .. ')')
  vim.api.nvim_win_set_cursor(0, { 2, 0 })
  offered = apply_code_action('Join `41`: remove the line end between its characters')
  wait_for(function()
    return vim.api.nvim_buf_line_count(bufnr) == 2
  end, 'the join (offered: ' .. vim.inspect(offered) .. ')')
  check_equal(vim.api.nvim_buf_get_lines(bufnr, 0, -1, false), { '|fixes| *lop 01 ^lop', '41. #' },
    'the text after both fixes')
  local codes = {}
  for _, d in ipairs(diagnostics_for(uri, vim.lsp.util.buf_versions[bufnr])) do
    table.insert(codes, d.code)
  end
  check_equal(codes, {}, 'the diagnostics after both fixes')
end

local function check_shutdown(client)
  client.stop()
  assert(vim.wait(timeout_ms, function()
    return exit_code ~= nil
  end), 'the server did not exit')
  check_equal(exit_code, 0, 'exit status after shutdown and exit')
end

local function main()
  local client, bufnr, uri = start(fixtures .. '/labels.txt')
  check_diagnostics(client, bufnr, uri)
  check_hover(client, bufnr, uri)
  check_navigation(client, bufnr, uri)
  check_tokens(client, bufnr, uri)
  check_rename(client, bufnr, uri)
  check_completion(client, bufnr, uri)
  check_calls(client)
  check_fixes(client)
  check_shutdown(client)
end

vim.defer_fn(function()
  io.stderr:write('neovim_client.lua: gave up after 60 seconds\n')
  vim.cmd('cquit 2')
end, 60000)

local ok, problem = xpcall(main, debug.traceback)
if not ok then
  fail('error: ' .. tostring(problem))
end
if #failures > 0 then
  io.stderr:write(#failures .. ' mismatch(es) between Neovim and stackrun-lsp:\n')
  for _, what in ipairs(failures) do
    io.stderr:write('  ' .. what .. '\n')
  end
  vim.cmd('cquit 1')
end
io.stdout:write('Neovim ' .. tostring(vim.version().major) .. '.' .. tostring(vim.version().minor)
  .. '.' .. tostring(vim.version().patch) .. ' and stackrun-lsp agree: diagnostics, hover, '
  .. 'definition, references, highlights, symbols, semantic tokens, rename, completion, calls, '
  .. 'code actions, exit\n')
vim.cmd('qall!')
