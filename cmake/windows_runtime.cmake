# The Windows cross build's programs run under Wine from its bin/ folder, as they would from
# a build folder on Windows: the DLLs they load (the libraries' prefix and the cross
# compiler's runtime) and Qt's plugins are copied beside them when the build is configured.
# Paths of this machine compiled into tests name the same files for Wine through its drive
# Z:, which stands for the root of this machine's file system.

set(TARVSD_HOST_DRIVE "")
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  return()
endif()
set(TARVSD_HOST_DRIVE "Z:")

list(GET CMAKE_PREFIX_PATH 0 tarvsd_windows_prefix)
if(NOT EXISTS "${tarvsd_windows_prefix}/bin")
  message(FATAL_ERROR "no Windows libraries in '${tarvsd_windows_prefix}': set TARVSD_WINDOWS_PREFIX "
                      "(bash scripts/windows-deps.sh --print-prefix)")
endif()
file(GLOB tarvsd_runtime_dlls "${tarvsd_windows_prefix}/bin/*.dll")
foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND tarvsd_runtime_dlls ${dll})
endforeach()
file(COPY ${tarvsd_runtime_dlls} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
foreach(kind platforms imageformats styles)
  if(EXISTS "${tarvsd_windows_prefix}/plugins/${kind}")
    file(COPY "${tarvsd_windows_prefix}/plugins/${kind}" DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endif()
endforeach()
