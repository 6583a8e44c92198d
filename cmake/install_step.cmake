# Runs at install time, after the files of the other install rules are in place; the
# install(CODE) in CMakeLists.txt sets
#   STACKRUN_BINARIES (file names), STACKRUN_BINDIR, STACKRUN_MANDIR, STACKRUN_DOCDIR (as the
#   CMAKE_INSTALL_* directories), STACKRUN_STRIP, STACKRUN_GZIP, STACKRUN_SOURCE_DIR,
#   STACKRUN_WORK_DIR (scratch space in the build tree), STACKRUN_VERSION, STACKRUN_MAINTAINER.
# CMAKE_INSTALL_PREFIX is the prefix of this installation (cmake --install --prefix changes it
# without a new configure step) and excludes DESTDIR, which file(INSTALL) adds by itself: it is
# the prefix under which the installed files will be found, so the manual pages name it.
include("${STACKRUN_SOURCE_DIR}/cmake/StackrunDocs.cmake")

foreach(dir BINDIR MANDIR DOCDIR)
  if(IS_ABSOLUTE "${STACKRUN_${dir}}")
    set(${dir} "${STACKRUN_${dir}}")
  else()
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${STACKRUN_${dir}}")
  endif()
endforeach()

file(REMOVE_RECURSE "${STACKRUN_WORK_DIR}")
stackrun_write_man_pages("${STACKRUN_SOURCE_DIR}" "${STACKRUN_WORK_DIR}/man" "${STACKRUN_VERSION}"
                         "${DOCDIR}")
set(pages "")
foreach(page IN LISTS STACKRUN_MAN_PAGES)
  stackrun_gzip("${STACKRUN_WORK_DIR}/man/${page}.1" "${STACKRUN_GZIP}")
  list(APPEND pages "${STACKRUN_WORK_DIR}/man/${page}.1.gz")
endforeach()
file(INSTALL ${pages} DESTINATION "${MANDIR}/man1")

# The package is native, so its changelog is changelog.gz; the top entry carries the version.
configure_file("${STACKRUN_SOURCE_DIR}/packaging/changelog.in" "${STACKRUN_WORK_DIR}/changelog"
               @ONLY)
stackrun_gzip("${STACKRUN_WORK_DIR}/changelog" "${STACKRUN_GZIP}")
file(INSTALL "${STACKRUN_WORK_DIR}/changelog.gz" DESTINATION "${DOCDIR}")

# A stripping install (cmake --install --strip, and the package) also drops the compilers'
# version notes in .comment, which nothing reads at run time.
if(CMAKE_INSTALL_DO_STRIP AND STACKRUN_STRIP)
  foreach(binary IN LISTS STACKRUN_BINARIES)
    execute_process(COMMAND "${STACKRUN_STRIP}" --remove-section=.comment
                            "$ENV{DESTDIR}${BINDIR}/${binary}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${STACKRUN_STRIP} --remove-section=.comment ${binary} failed")
    endif()
  endforeach()
endif()
