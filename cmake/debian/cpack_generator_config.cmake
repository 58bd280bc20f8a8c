# Read by cpack once for each generator. Only the Debian package gets lintian's overrides;
# `make install` and the tarball leave them out.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_SCRIPTS ${CPACK_STEREO_DEBIAN_DIR}/install_lintian_overrides.cmake)
endif()
