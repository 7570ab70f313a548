# The HTML user guide from docs/ (Sphinx, every warning an error), with the
# vitrelkit reference read from the built module; installed where
# Help > User guide opens it (share/doc/vitrel/html). Its examples run in the
# test suite (tests/python/test_docs.py).
set(VITREL_DOCS_HTML ${CMAKE_BINARY_DIR}/docs/html)
execute_process(COMMAND ${Python_EXECUTABLE} -c "import sphinx" RESULT_VARIABLE sphinx_missing
                OUTPUT_QUIET ERROR_QUIET)
if(TARGET vitrelkit AND NOT VITREL_SANITIZE AND sphinx_missing EQUAL 0)
  file(GLOB_RECURSE doc_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.rst ${CMAKE_SOURCE_DIR}/docs/conf.py)
  file(GLOB package_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/python/vitrelkit/*.py)
  set(stamp ${CMAKE_BINARY_DIR}/docs/html.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VITREL_DOCS_HTML}
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${VITREL_PYTHON_DIR} VITREL_VERSION=${PROJECT_VERSION}
            ${Python_EXECUTABLE} -m sphinx -W --keep-going -q -b html -d ${CMAKE_BINARY_DIR}/docs/doctrees
            ${CMAKE_SOURCE_DIR}/docs ${VITREL_DOCS_HTML}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${doc_sources} ${package_sources} $<TARGET_FILE:vitrelkit> vitrelkit_package
    COMMENT "Building the HTML user guide" VERBATIM)
  add_custom_target(vitrel_docs ALL DEPENDS ${stamp})
  add_dependencies(vitrel_docs vitrelkit)
  # Sphinx's own JavaScript (jQuery, underscore, its search and page tools) is
  # Debian's libjs-sphinxdoc: the package links to it, as Debian's own
  # documentation packages do; other installs get copies.
  set(shared_scripts _sphinx_javascript_frameworks_compat.js doctools.js jquery.js language_data.js
                     searchtools.js sphinx_highlight.js underscore.js)
  set(excluded)
  foreach(script IN LISTS shared_scripts)
    list(APPEND excluded PATTERN ${script} EXCLUDE)
  endforeach()
  install(DIRECTORY ${VITREL_DOCS_HTML}/ DESTINATION share/doc/vitrel/html PATTERN .buildinfo EXCLUDE ${excluded})
  install(CODE "
    set(static \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/doc/vitrel/html/_static\")
    foreach(script ${shared_scripts})
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND EXISTS /usr/share/javascript/sphinxdoc/1.0/\${script})
        file(CREATE_LINK ../../../../javascript/sphinxdoc/1.0/\${script} \${static}/\${script} SYMBOLIC)
      else()
        file(COPY ${VITREL_DOCS_HTML}/_static/\${script} DESTINATION \${static})
      endif()
    endforeach()")
else()
  message(STATUS "user guide: not built (needs python3-sphinx and the vitrelkit module)")
endif()
