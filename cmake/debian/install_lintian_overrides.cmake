# Run by cpack as it stages the Debian package: puts lintian-overrides where lintian reads them
# (file(INSTALL) adds the staging directory, DESTDIR, itself).
file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
     DESTINATION ${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides
     RENAME ${CPACK_PACKAGE_NAME})
