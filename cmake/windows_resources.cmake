# The Windows resources of a program of ours (icon, version information, manifest) from
# packaging/windows/program.rc.in. Used by the build and, in script mode, by the installer
# test for its stand-in program:
#   tarvsd_windows_resources(OUT_RC NAME DESCRIPTION [MANIFEST])
#   cmake -DOUT=x.rc -DNAME=... -DDESCRIPTION=... -DVERSION=34 [-DMANIFEST=1] -P cmake/windows_resources.cmake
get_filename_component(TARVSD_RESOURCES_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(tarvsd_windows_rc out name description version manifest)
  set(TARVSD_RC_ICON ${TARVSD_RESOURCES_ROOT}/assets/t_logo.ico)
  set(TARVSD_RC_NAME ${name})
  set(TARVSD_RC_DESCRIPTION ${description})
  set(TARVSD_RC_VERSION ${version})
  set(TARVSD_RC_MANIFEST_LINE "")
  if(manifest)
    # 1 = CREATEPROCESS_MANIFEST_RESOURCE_ID, 24 = RT_MANIFEST
    set(TARVSD_RC_MANIFEST_LINE "1 24 \"${TARVSD_RESOURCES_ROOT}/packaging/windows/launcher.manifest\"")
  endif()
  configure_file(${TARVSD_RESOURCES_ROOT}/packaging/windows/program.rc.in ${out} @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  tarvsd_windows_rc(${OUT} ${NAME} "${DESCRIPTION}" ${VERSION} "${MANIFEST}")
endif()
