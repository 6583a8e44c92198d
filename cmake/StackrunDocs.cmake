# Helpers for the generated documentation, shared by the configure step (the pages the tests
# render) and the install step (the pages that get installed). Works in script mode too.

# The manual pages, written from man/<page>.1.in.
set(STACKRUN_MAN_PAGES stackrun stackrun-trace stackrun-check stackrun-lsp stackrun-dap)

# stackrun_write_man_pages(SOURCE_DIR OUTPUT_DIR VERSION DOCDIR)
# Writes OUTPUT_DIR/<page>.1 for every page. DOCDIR is the absolute directory that holds the
# installed README, docs/ and examples/; the pages name files under it, so it has to be the
# directory of the installation the pages end up in.
function(stackrun_write_man_pages source_dir output_dir version docdir)
  set(STACKRUN_VERSION "${version}")
  set(STACKRUN_DOCDIR "${docdir}")
  foreach(page IN LISTS STACKRUN_MAN_PAGES)
    configure_file("${source_dir}/man/${page}.1.in" "${output_dir}/${page}.1" @ONLY)
  endforeach()
endfunction()

# stackrun_gzip(FILE GZIP)
# Writes FILE.gz with the best compression and without name or time stamp, so that the same
# input always gives the same bytes.
function(stackrun_gzip file gzip)
  execute_process(COMMAND "${gzip}" -9n -c "${file}" OUTPUT_FILE "${file}.gz"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${gzip} -9n ${file} failed: ${status}")
  endif()
endfunction()
