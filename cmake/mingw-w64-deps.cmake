# Cross build for 64-bit Windows with MinGW-w64 against the libraries prefix that
# scripts/windows-deps.sh builds (pass it as CMAKE_PREFIX_PATH). Unlike mingw-w64.cmake the
# runtime stays shared: Qt and the other DLLs already carry libstdc++ and libgcc as DLLs,
# and one copy of each keeps exceptions and allocations working across them.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-compilers.cmake)

# Searches stay inside the MinGW sysroot and the prefixes named in CMAKE_PREFIX_PATH, so no
# host library under /usr is ever picked. A prefix must be a root itself: CMake would
# otherwise look for it under the sysroot.
set(CMAKE_FIND_ROOT_PATH /usr/${TARVSD_MINGW_PREFIX})
foreach(tarvsd_root IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH "${tarvsd_root}")
endforeach()
if(DEFINED ENV{CMAKE_PREFIX_PATH})
  string(REPLACE ":" ";" tarvsd_env_roots "$ENV{CMAKE_PREFIX_PATH}")
  list(APPEND CMAKE_FIND_ROOT_PATH ${tarvsd_env_roots})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile projects read this file again and need the prefixes too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_PREFIX_PATH)
