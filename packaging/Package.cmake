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
# libcrypto is opened at run time, so dpkg-shlibdeps cannot see it: name the
# package that holds it here (libssl3 on bookworm, libssl3t64 later).
execute_process(COMMAND dpkg-query -S "*/libcrypto.so.3" OUTPUT_VARIABLE KivzipCryptoOwner
  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "^[^:]+" KivzipCryptoPackage "${KivzipCryptoOwner}")
if(NOT KivzipCryptoPackage)
  set(KivzipCryptoPackage libssl3)
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KivzipCryptoPackage} (>= 3.0.0)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
