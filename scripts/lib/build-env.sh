# shellcheck shell=bash
# Sourced by the build scripts. A compiler cache shared by every checkout of the project:
# paths under the checkout are hashed relative to it and the build folder's own path is
# left out of the hash (it only names the debug information's compile folder), so a fresh
# clone reuses what an earlier one compiled. Without ccache the build simply runs uncached.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
  export CMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-ccache}"
  export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
fi
