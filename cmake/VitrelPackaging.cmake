# Desktop integration, manual pages, shell completion and the Debian package
# (`cpack -G DEB` in the build folder gives vitrel_<version>_amd64.deb).
set(pkg_src ${CMAKE_SOURCE_DIR}/resources/desktop)
set(pkg_bin ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${pkg_bin})

# The release date of the metainfo: the commit's date, else the day of configuring.
execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%cs
                OUTPUT_VARIABLE VITREL_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VITREL_RELEASE_DATE)
  string(TIMESTAMP VITREL_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
configure_file(${pkg_src}/org.vitrel.vitrel.metainfo.xml.in ${pkg_bin}/org.vitrel.vitrel.metainfo.xml @ONLY)

install(FILES ${pkg_src}/vitrel.desktop DESTINATION share/applications)
install(FILES ${pkg_bin}/org.vitrel.vitrel.metainfo.xml DESTINATION share/metainfo)
install(FILES ${pkg_src}/vitrel-mime.xml DESTINATION share/mime/packages RENAME vitrel.xml)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/vitrel.svg DESTINATION share/icons/hicolor/scalable/apps)

# bash completion, from vitrel-cli's own command and option list.
set(completion ${pkg_bin}/vitrel-cli.bash-completion)
add_custom_command(OUTPUT ${completion}
  COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:vitrel-cli> -DOUT=${completion}
          -P ${CMAKE_SOURCE_DIR}/cmake/VitrelBashCompletion.cmake
  DEPENDS vitrel-cli ${CMAKE_SOURCE_DIR}/cmake/VitrelBashCompletion.cmake VERBATIM)
add_custom_target(vitrel_bash_completion ALL DEPENDS ${completion})
install(FILES ${completion} DESTINATION share/bash-completion/completions RENAME vitrel-cli)
install(FILES ${pkg_src}/copyright DESTINATION share/doc/vitrel)

# Manual pages from the programs' --help and --version.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_pages)
  set(summary_vitrel-cli "analyse structure files of amorphous and glassy models on the command line")
  set(summary_vitrel "desktop application for amorphous and glassy structure models")
  foreach(program vitrel-cli vitrel)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${pkg_bin}/${program}.1.gz)
    add_custom_command(OUTPUT ${page}
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr "--name=${summary_${program}}" --output=${pkg_bin}/${program}.1
              $<TARGET_FILE:${program}>
      COMMAND gzip -n -9 -f ${pkg_bin}/${program}.1
      DEPENDS ${program} VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(vitrel_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION share/man/man1)
else()
  message(STATUS "manual pages: not built (no help2man)")
endif()

# The changelog of a native Debian package, compressed as policy wants.
set(changelog ${pkg_bin}/changelog)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${changelog}
  "vitrel (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- VITREL maintainers <maintainers@vitrel.example.org>  ${changelog_date}\n")
add_custom_command(OUTPUT ${changelog}.gz COMMAND gzip -n -9 -k -f ${changelog} DEPENDS ${changelog} VERBATIM)
add_custom_target(vitrel_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz DESTINATION share/doc/vitrel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vitrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VITREL maintainers")
set(CPACK_PACKAGE_CONTACT "VITREL maintainers <maintainers@vitrel.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vitreous Network Explorer: analysis of amorphous and glassy structures")
# The long description only: cpack puts the summary in front of it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VITREL analyses amorphous and glassy structure models held in a periodic
cell: pair distribution functions, structure factors, coordination numbers,
bond angles, rings and cavities, from a desktop application (vitrel), the
command line (vitrel-cli) and Python (import vitrelkit).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vitrel.example.org)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libjs-sphinxdoc: the user guide's scripts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3, python3-numpy, libjs-sphinxdoc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
