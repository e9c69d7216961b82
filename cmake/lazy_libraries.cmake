# Libraries the launcher loads at run time on first use instead of linking them, so that
# they are not mapped before its window appears: libcurl (net/curl_api.cpp) and
# ImageMagick's C interface (art/image_library.cpp). A target compiling those files gets
# their headers and the library names as the system's loader knows them (the SONAME).
# On Windows they stay linked: the package gathers the DLLs the program links.

if(WIN32)
  function(tarvsd_lazy_library_definitions target)
    target_link_libraries(${target} PUBLIC CURL::libcurl PkgConfig::MAGICKWAND)
  endfunction()
  return()
endif()

# The SONAME of a shared library file, else its file name.
function(tarvsd_soname out library)
  set(name "")
  if(CMAKE_OBJDUMP)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump ERROR_QUIET)
    if(dump MATCHES "SONAME +([^\n ]+)")
      set(name ${CMAKE_MATCH_1})
    endif()
  endif()
  if(NOT name)
    get_filename_component(name ${library} NAME)
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()

list(GET CURL_LIBRARIES 0 tarvsd_curl_file)
tarvsd_soname(TARVSD_CURL_SONAME ${tarvsd_curl_file})
foreach(lib IN LISTS MAGICKXX_LINK_LIBRARIES)
  if(lib MATCHES "MagickWand")
    tarvsd_soname(TARVSD_MAGICK_WAND_SONAME ${lib})
  elseif(lib MATCHES "MagickCore")
    tarvsd_soname(TARVSD_MAGICK_CORE_SONAME ${lib})
  endif()
endforeach()
if(NOT TARVSD_MAGICK_WAND_SONAME OR NOT TARVSD_MAGICK_CORE_SONAME)
  message(FATAL_ERROR "MagickWand and MagickCore not found among Magick++'s libraries: ${MAGICKXX_LINK_LIBRARIES}")
endif()
message(STATUS "Loaded on first use: ${TARVSD_CURL_SONAME}, ${TARVSD_MAGICK_WAND_SONAME}, ${TARVSD_MAGICK_CORE_SONAME}")
# For scripts/package-linux.sh: the loader finds no NEEDED entry for these, so the package
# learns here what else to carry.
file(WRITE ${CMAKE_BINARY_DIR}/lazy_libraries.txt
  "${TARVSD_CURL_SONAME}\n${TARVSD_MAGICK_WAND_SONAME}\n${TARVSD_MAGICK_CORE_SONAME}\n")

# Only the defines of Magick's compile flags (quantum depth, HDRI): its headers must see
# the library's build settings; -fopenmp and the like are for code that links it.
set(tarvsd_magick_defines "")
foreach(flag IN LISTS MAGICKXX_CFLAGS_OTHER)
  if(flag MATCHES "^-D(.+)")
    list(APPEND tarvsd_magick_defines ${CMAKE_MATCH_1})
  endif()
endforeach()

function(tarvsd_lazy_library_definitions target)
  target_include_directories(${target} PRIVATE ${CURL_INCLUDE_DIRS} ${MAGICKXX_INCLUDE_DIRS})
  target_compile_definitions(${target} PRIVATE ${tarvsd_magick_defines} TARVSD_LAZY_LIBRARIES=1
    TARVSD_CURL_LIBRARY="${TARVSD_CURL_SONAME}"
    TARVSD_MAGICK_WAND_LIBRARY="${TARVSD_MAGICK_WAND_SONAME}"
    TARVSD_MAGICK_CORE_LIBRARY="${TARVSD_MAGICK_CORE_SONAME}")
endfunction()
