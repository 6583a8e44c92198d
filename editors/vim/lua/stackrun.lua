-- Starts stackrun-lsp for buffers of file type stackrun, one server per project root.
--
--   require('stackrun').setup()                                  -- stackrun-lsp from PATH
--   require('stackrun').setup({ cmd = { '/path/to/stackrun-lsp' } })
--
-- Works with Neovim 0.7 (vim.lsp.start_client and buf_attach_client) and later versions, which
-- have vim.lsp.start.
local M = {}

M.config = {
  cmd = { 'stackrun-lsp' },
  -- The root is the nearest directory above the file that holds one of these, else the file's own.
  root_markers = { '.git' },
}

local clients = {} -- root directory -> client id, for Neovim without vim.lsp.start
local warned = false

local function root_dir(bufnr)
  local name = vim.api.nvim_buf_get_name(bufnr)
  local dir = name ~= '' and vim.fn.fnamemodify(name, ':p:h') or vim.fn.getcwd()
  for _, marker in ipairs(M.config.root_markers) do
    local found = vim.fn.finddir(marker, dir .. ';')
    if found ~= '' then
      return vim.fn.fnamemodify(found, ':p:h:h') -- :p ends a directory with /
    end
    found = vim.fn.findfile(marker, dir .. ';')
    if found ~= '' then
      return vim.fn.fnamemodify(found, ':p:h')
    end
  end
  return dir
end

-- Whether a language server that has answered initialize is attached to the buffer
-- (vim.lsp.get_clients from Neovim 0.10 on).
function M.has_client(bufnr)
  local clients = vim.lsp.get_clients and vim.lsp.get_clients({ bufnr = bufnr })
    or vim.lsp.buf_get_clients(bufnr)
  return next(clients) ~= nil
end

-- CTRL-X CTRL-O completes from the server: the names of the defined labels after ^. Called for
-- each buffer the client attaches to; the file type plugin sets the same when the file type is
-- set again on a buffer whose server is attached already.
local function on_attach(_, bufnr)
  vim.bo[bufnr].omnifunc = 'v:lua.vim.lsp.omnifunc'
end

function M.attach(bufnr)
  bufnr = bufnr or vim.api.nvim_get_current_buf()
  if vim.fn.executable(M.config.cmd[1]) ~= 1 then
    if not warned then
      warned = true
      vim.notify(M.config.cmd[1] .. ' was not found: no language server for stackrun files',
        vim.log.levels.WARN)
    end
    return nil
  end
  local config = {
    name = 'stackrun',
    cmd = M.config.cmd,
    root_dir = root_dir(bufnr),
    on_attach = on_attach,
  }
  if vim.lsp.start then
    return vim.lsp.start(config, { bufnr = bufnr })
  end
  local id = clients[config.root_dir]
  -- get_client_by_id also knows a client that is still initializing.
  local client = id and vim.lsp.get_client_by_id(id)
  if not client or client.is_stopped() then
    id = vim.lsp.start_client(config)
    clients[config.root_dir] = id
  end
  if id then
    vim.lsp.buf_attach_client(bufnr, id)
  end
  return id
end

function M.setup(opts)
  M.config = vim.tbl_extend('force', M.config, opts or {})
  local group = vim.api.nvim_create_augroup('stackrun_lsp', { clear = true })
  vim.api.nvim_create_autocmd('FileType', {
    group = group,
    pattern = 'stackrun',
    callback = function(args)
      M.attach(args.buf)
    end,
  })
end

return M
