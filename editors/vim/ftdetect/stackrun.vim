" stackrun programs: *.srun. A program kept as .txt gets the file type with a modeline in one of
" its first or last five lines, inside a comment:  | vim: set ft=stackrun: |
" or with :set filetype=stackrun.
autocmd BufRead,BufNewFile *.srun setfiletype stackrun
