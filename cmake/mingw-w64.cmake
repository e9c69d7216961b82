# Cross build for 64-bit Windows with MinGW-w64; the results run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARVSD_MINGW_PREFIX x86_64-w64-mingw32)

# The -posix variants: the win32 thread model has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${TARVSD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVSD_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVSD_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVSD_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the executables need no MinGW DLLs beside them, in Wine or on a player's PC.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
