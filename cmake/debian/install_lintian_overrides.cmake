# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once it has staged each Debian package's component in
# a directory of its own: puts lintian's overrides into every package, as
# share/lintian/overrides/PACKAGE. They are lintian-overrides, for all the packages, followed by
# lintian-overrides-COMPONENT where there is one. CPACK_STEREO_DEBIAN_PACKAGES lists the
# packages as COMPONENT=PACKAGE.
foreach(entry IN LISTS CPACK_STEREO_DEBIAN_PACKAGES)
  string(REPLACE "=" ";" entry "${entry}")
  list(GET entry 0 component)
  list(GET entry 1 package)
  file(READ ${CPACK_STEREO_DEBIAN_DIR}/lintian-overrides overrides)
  set(own_overrides ${CPACK_STEREO_DEBIAN_DIR}/lintian-overrides-${component})
  if(EXISTS ${own_overrides})
    file(READ ${own_overrides} own)
    string(APPEND overrides "${own}")
  endif()
  set(prefix ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(directory ${prefix}/share/lintian/overrides)
  file(MAKE_DIRECTORY ${directory})
  file(WRITE ${directory}/${package} "${overrides}")
  file(CHMOD ${directory}/${package} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
