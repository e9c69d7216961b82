# What both MinGW-w64 toolchain files share: 64-bit Windows, the cross compilers, and
# programs the build runs started through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TARVSD_MINGW_PREFIX x86_64-w64-mingw32)

# The -posix variants: the win32 thread model has no std::thread or std::mutex.
set(CMAKE_C_COMPILER ${TARVSD_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVSD_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVSD_MINGW_PREFIX}-windres)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
