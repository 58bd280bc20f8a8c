# Read by cpack once for each generator.
if(CPACK_GENERATOR STREQUAL "DEB")
  # Each package's description (CPACK_DEBIAN_<COMPONENT>_DESCRIPTION) begins with a synopsis
  # of its own, which the common one would push down.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  # Only the Debian packages get lintian's overrides; `make install` and the tarball leave
  # them out.
  set(CPACK_PRE_BUILD_SCRIPTS ${CPACK_STEREO_DEBIAN_DIR}/install_lintian_overrides.cmake)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # One tarball of all the packages' components, under one top directory.
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
