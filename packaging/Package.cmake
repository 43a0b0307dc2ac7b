# cpack -G DEB: kivzip_VERSION_ARCH.deb with everything cmake --install puts
# in place, its dependencies worked out from the binaries by dpkg-shlibdeps.
set(KIVZIP_PACKAGE_MAINTAINER "KivZip developers <kivzip@example.org>" CACHE STRING
  "Maintainer named in the Debian package")

# Debian's documentation files: the copyright and the changelog, compressed.
include(GNUInstallDirs)
set(KivzipDoc ${CMAKE_INSTALL_DATADIR}/doc/kivzip)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND ${KIVZIP_GZIP} -9n -c ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/changelog.gz
  DESTINATION ${KivzipDoc})

set(CPACK_PACKAGE_NAME kivzip)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KIVZIP_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lists, tests and extracts old archives: ZIP, ARJ, LZH, ARC, PAK, RAR")
# The synopsis is the summary; CPack indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kivzip reads ZIP archives (with every method from stored to Zstandard,
traditional and AES encryption), ARJ, LZH, ARC, PAK and RAR 1.5 to 4.x
archives, checks every entry's CRC and keeps every name inside the
target folder. It lists archives as tables or JSON lines, tests whole
folders of them and writes entries to files or to a pipe.

The package also holds kivzip-demo, a Qt window that opens these
archives from the desktop, with an Extract Here action.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcrypto and the decompression libraries are opened at run time, so
# dpkg-shlibdeps cannot see them: name the packages that hold them here (their
# names change between releases, libssl3 becoming libssl3t64, say). The lowest
# versions are those of the functions used.
set(KivzipDepends)
foreach(Entry "libcrypto.so.3|libssl3|3.0.0"
              "${KIVZIP_LIBBZ2_SONAME}|libbz2-1.0|1.0.6"
              "${KIVZIP_LIBLZMA_SONAME}|liblzma5|5.4.0"
              "${KIVZIP_LIBZSTD_SONAME}|libzstd1|1.4.0")
  string(REPLACE "|" ";" Parts "${Entry}")
  list(GET Parts 0 Soname)
  list(GET Parts 1 Package)
  list(GET Parts 2 Version)
  execute_process(COMMAND dpkg-query -S "*/${Soname}" OUTPUT_VARIABLE Owner
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "^[^:,]+" Found "${Owner}")
  if(Found)
    set(Package "${Found}")
  endif()
  list(APPEND KivzipDepends "${Package} (>= ${Version})")
endforeach()
list(JOIN KivzipDepends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
