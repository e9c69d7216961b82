#!/usr/bin/env bash
# Builds, from Debian's source packages, a MinGW-w64 (x86_64) prefix with every library the
# launcher links on Windows: Qt 6 base, zlib, libpng, libcurl (Schannel), libzip, RE2, {fmt},
# ImageMagick (MagickCore/MagickWand), GoogleTest and the nlohmann-json and cpp-httplib
# headers. The prefix lives in a cache outside the checkout:
#   ${TARVSD_WINDOWS_DEPS_CACHE:-$HOME/.cache/tarvsd-windows-deps}/<key>/prefix
# where <key> hashes the source packages' versions, this script and its toolchain files.
#
#   bash scripts/windows-deps.sh                 builds what is missing; the last line printed
#                                                is the prefix
#   bash scripts/windows-deps.sh --print-prefix  prints the prefix without building; exit 0
#                                                when it is complete, 1 when not
#   bash scripts/windows-deps.sh --check         builds if needed, then builds a small program
#                                                against the prefix and runs it under Wine
#
# A library that fails leaves no stamp; the next run with the same key resumes after the
# libraries that finished.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
self="$root/scripts/windows-deps.sh"
toolchain="$root/cmake/mingw-w64-deps.cmake"
cache=${TARVSD_WINDOWS_DEPS_CACHE:-$HOME/.cache/tarvsd-windows-deps}
host=x86_64-w64-mingw32
jobs=2

mode=build
case "${1:-}" in
  "") ;;
  --print-prefix) mode=print ;;
  --check) mode=check ;;
  *) echo "usage: $0 [--print-prefix | --check]" >&2; exit 2 ;;
esac

# Source packages, in build order.
sources=(zlib libpng1.6 qt6-base curl libzip re2 fmtlib nlohmann-json3 cpp-httplib googletest imagemagick)
src_list=/etc/apt/sources.list.d/tarvsd-deb-src.sources

# Every version apt knows of each source package, highest first. apt-cache is slow next to
# the rest of a finished run, so the answer is kept per state of apt's source lists.
declare -A candidates version
read_candidates() {
  local lists id file pkg ver
  lists=(/var/lib/apt/lists/*_source_Sources*)
  [ -e "${lists[0]}" ] || return 1
  id=$(stat -c '%n %s %Y' "${lists[@]}" | sha256sum | cut -c1-16)
  file="$cache/versions/$id"
  if [ ! -f "$file" ]; then
    mkdir -p "$cache/versions"
    apt-cache showsrc --only-source "${sources[@]}" 2>/dev/null |
      awk '/^Package: /{p=$2} /^Version: /{print p, $2}' | sort -u > "$file.tmp"
    mv "$file.tmp" "$file"
  fi
  candidates=()
  while read -r pkg ver; do
    candidates[$pkg]="${candidates[$pkg]:-} $ver"
  done < "$file"
  for pkg in "${sources[@]}"; do
    [ -n "${candidates[$pkg]:-}" ] || return 1
  done
}

# The version `apt-get source` would take (the highest), passing over versions whose files
# the archive does not serve (on some mirrors the security archive's sources are missing).
choose_versions() {
  local pkg ver best
  for pkg in "${sources[@]}"; do
    best=""
    for ver in ${candidates[$pkg]}; do
      [ -f "$cache/downloads/unavailable/${pkg}_$ver" ] && continue
      if [ -z "$best" ] || dpkg --compare-versions "$ver" gt "$best"; then best=$ver; fi
    done
    [ -n "$best" ] || { echo "windows-deps: no version of $pkg can be fetched" >&2; return 1; }
    version[$pkg]=$best
  done
}

dsc_of() { local v=${version[$1]}; echo "$cache/downloads/${1}_${v#*:}.dsc"; }

# Fetches each chosen source (once per version, kept across keys); a version the archive
# answers with 404 is marked and the next lower one taken.
fetch_sources() {
  local pkg log
  mkdir -p "$cache/downloads/unavailable"
  for pkg in "${sources[@]}"; do
    while [ ! -f "$(dsc_of "$pkg")" ]; do
      echo "windows-deps: fetching $pkg ${version[$pkg]}"
      if log=$(cd "$cache/downloads" && apt-get source --download-only -qq "$pkg=${version[$pkg]}" 2>&1); then
        [ -f "$(dsc_of "$pkg")" ] || { echo "windows-deps: no $(dsc_of "$pkg") after fetching" >&2; return 1; }
      elif grep -q ' 404 ' <<<"$log"; then
        touch "$cache/downloads/unavailable/${pkg}_${version[$pkg]}"
        choose_versions
      else
        echo "$log" >&2
        return 1
      fi
    done
  done
}

compute_key() {
  {
    for pkg in "${sources[@]}"; do echo "$pkg ${version[$pkg]}"; done
    sha256sum < "$self"
    sha256sum < "$toolchain"
    sha256sum < "$root/cmake/mingw-w64-compilers.cmake"
  } | sha256sum | cut -c1-16
}

# ---- Host set-up: the deb-src entry and the tools the builds need -------------------------

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# The deb-src twin of every deb stanza in debian.sources: same URIs, suites, components and
# key, so the sources match the binary packages the machine already has.
deb_src_entry() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk 'BEGIN { RS=""; ORS="\n\n" }
         /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ {
           out=""
           n=split($0, lines, "\n")
           for (i = 1; i <= n; i++) {
             if (lines[i] ~ /^#/) continue
             if (lines[i] ~ /^Types:/) lines[i]="Types: deb-src"
             out = out lines[i] "\n"
           }
           printf "%s\n", out
         }' /etc/apt/sources.list.d/debian.sources
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list
  fi
}

ensure_deb_src() {
  local want
  want=$(deb_src_entry)
  [ -n "$want" ] || { echo "windows-deps: no deb entry to mirror for deb-src" >&2; exit 1; }
  local list=$src_list
  [ -f /etc/apt/sources.list.d/debian.sources ] || list=${src_list%.sources}.list
  if [ "$(cat "$list" 2>/dev/null)" != "$want" ]; then
    echo "windows-deps: adding $list"
    printf '%s\n' "$want" | $SUDO tee "$list" >/dev/null
    $SUDO apt-get update -qq
  elif ! read_candidates; then
    $SUDO apt-get update -qq   # the entry is there but its lists are not
  fi
}

ensure_host_packages() {
  bash "$root/scripts/install-deps.sh"
  # dpkg-dev unpacks sources; xz-utils unpacks most orig tarballs; perl, python3-six and
  # unicode-data make RE2's tables.
  local packages=(dpkg-dev xz-utils perl python3 python3-six unicode-data) missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "windows-deps: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
  fi
}

# ---- Build environment -------------------------------------------------------------------

# Builds share the machine with other work: they run at a niceness of 10 at least.
heavy() {
  local now
  now=$(nice)
  if [ "$now" -ge 10 ]; then "$@"; else nice -n $((10 - now)) "$@"; fi
}
cc="$host-gcc-posix"
cxx="$host-g++-posix"

cmake_cross() {  # cmake_cross <source> <build> [options...]
  local src=$1 build=$2
  shift 2
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
    "$@"
  heavy cmake --build "$build" -j"$jobs"
  cmake --install "$build"
}

# Unpacks a fetched source package with Debian's patches applied; prints its folder.
unpack() {
  local dir="$keydir/src/$1"
  rm -rf "$dir"
  dpkg-source --no-check -x "$(dsc_of "$1")" "$dir" >&2
  echo "$dir"
}

# ---- Libraries ---------------------------------------------------------------------------

build_zlib() {
  local src ver
  src=$(unpack zlib)
  # Static: Debian's source leaves out win32/, which zlib's MinGW makefile and the MinGW
  # branch of its CMake build (the DLL's resource file) need; the portable makefile still
  # makes the archive. Each DLL below carries its own copy.
  (cd "$src" && heavy make -f Makefile.in -j"$jobs" libz.a \
      CC="ccache $cc" CFLAGS="-O2 -Wall" AR="$host-ar" ARFLAGS=rc RANLIB="$host-ranlib")
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  cp "$src/libz.a" "$prefix/lib/"
  ver=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")
  cat > "$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
exec_prefix=\${prefix}
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library
Version: $ver
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
}

build_libpng() {
  local src
  src=$(unpack libpng1.6)
  cmake_cross "$src" "$keydir/build/libpng" \
    -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=ON -DSKIP_INSTALL_PROGRAMS=ON
}

build_qt6_base() {
  local src
  src=$(unpack qt6-base)
  # Debian's host Qt 6.4.2 runs moc, rcc and uic for the cross build.
  cmake_cross "$src" "$keydir/build/qtbase" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DINPUT_openssl=no -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF \
    `# Debian's source lacks wintab.h, which the Windows plugin includes for tablets.` \
    -DFEATURE_tabletevent=OFF \
    `# With OpenGL off, qwindowswindow.cpp compiles only without dynamic GL.` \
    -DFEATURE_dynamicgl=OFF
}

build_curl() {
  local src
  src=$(unpack curl)
  cmake_cross "$src" "$keydir/build/curl" \
    -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_WINDOWS_SSPI=ON -DUSE_WIN32_IDN=ON -DUSE_LIBIDN2=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF -DUSE_NGHTTP3=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DCURL_USE_GSSAPI=OFF \
    -DCURL_DISABLE_LDAP=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DENABLE_MANUAL=OFF
}

build_libzip() {
  local src
  src=$(unpack libzip)
  cmake_cross "$src" "$keydir/build/libzip" \
    -DBUILD_SHARED_LIBS=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON
}

build_re2() {
  local src
  src=$(unpack re2)
  # Debian's source leaves out the generated Unicode and Perl class tables; Debian's own
  # build makes them again (REBUILD_TABLES) from the system's Unicode data, and so do we.
  (cd "$src" && perl re2/make_perl_groups.pl > re2/perl_groups.cc &&
    /usr/bin/python3 re2/make_unicode_casefold.py > re2/unicode_casefold.cc &&
    /usr/bin/python3 re2/make_unicode_groups.py > re2/unicode_groups.cc)
  # Static: RE2 marks no symbols for export.
  cmake_cross "$src" "$keydir/build/re2" -DBUILD_SHARED_LIBS=OFF -DRE2_BUILD_TESTING=OFF
  write_re2_pc
}

# RE2's CMake build installs a package config only; the launcher finds RE2 with pkg-config.
write_re2_pc() {
  mkdir -p "$prefix/lib/pkgconfig"
  cat > "$prefix/lib/pkgconfig/re2.pc" <<EOF
prefix=$prefix
exec_prefix=\${prefix}
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: re2
Description: RE2 is a fast, safe, thread-friendly regular expression engine.
Version: ${version[re2]%%+*}
Cflags: -pthread -I\${includedir}
Libs: -pthread -L\${libdir} -lre2
EOF
}

build_fmtlib() {
  local src
  src=$(unpack fmtlib)
  cmake_cross "$src" "$keydir/build/fmt" -DBUILD_SHARED_LIBS=OFF -DFMT_TEST=OFF -DFMT_DOC=OFF
}

build_nlohmann_json() {
  local src
  src=$(unpack nlohmann-json3)
  cmake_cross "$src" "$keydir/build/nlohmann-json" -DJSON_BuildTests=OFF -DJSON_Install=ON
  # Beside the other .pc files, where PKG_CONFIG_LIBDIR=<prefix>/lib/pkgconfig finds it.
  mv "$prefix/share/pkgconfig/nlohmann_json.pc" "$prefix/lib/pkgconfig/"
  rmdir "$prefix/share/pkgconfig" 2>/dev/null || true
}

build_cpp_httplib() {
  local src
  src=$(unpack cpp-httplib)
  cmake_cross "$src" "$keydir/build/cpp-httplib" \
    -DHTTPLIB_COMPILE=OFF -DHTTPLIB_USE_OPENSSL_IF_AVAILABLE=OFF \
    -DHTTPLIB_USE_ZLIB_IF_AVAILABLE=OFF -DHTTPLIB_USE_BROTLI_IF_AVAILABLE=OFF
}

build_googletest() {
  local src
  src=$(unpack googletest)
  cmake_cross "$src" "$keydir/build/googletest" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=OFF -Dgtest_build_tests=OFF
}

build_imagemagick() {
  local src build="$keydir/build/imagemagick"
  src=$(unpack imagemagick)
  # Debian's backport of a security fix gave realpath_utf8 (magick/utility-private.h) a
  # Windows branch that Debian never compiles: a comma that should end a declaration and a
  # misspelt AcquireQuantumMemory stop the build, and a stray semicolon after the
  # allocation check makes the function fail every time. Mended in place.
  sed -i -e 's/^    utf8_length,$/    utf8_length;/' \
    -e 's/AcquireQuantumMeory/AcquireQuantumMemory/' \
    -e 's/^  if (full_path == (wchar_t \*) NULL);$/  if (full_path == (wchar_t *) NULL)/' \
    "$src/magick/utility-private.h"
  rm -rf "$build" && mkdir -p "$build"
  # Shared DLLs (libMagickCore, libMagickWand) with every coder built in (no modules, so
  # no coder folder to find at run time) and zero configuration: the settings files (policy,
  # delegates, colours, log) are compiled in, nothing is read beside the DLL.
  (cd "$build" && heavy "$src/configure" --host="$host" --prefix="$prefix" \
      CC="ccache $cc" CXX="ccache $cxx" CFLAGS="-O2 -Wall" CXXFLAGS="-O2" \
      `# The Windows code (nt-base) uses Winsock. With it linked, configure finds socket()` \
      `# (as a library search and again as a function) and turns on the distributed cache,` \
      `# whose code is POSIX-only: kept off.` \
      LIBS="-lws2_32" ac_cv_search_socket=no ac_cv_func_socket=no \
      `# libtool would refuse to put the static zlib into the DLLs and build them static.` \
      lt_cv_deplibs_check_method=pass_all \
      --enable-shared --disable-static --without-modules --enable-zero-configuration \
      --disable-openmp --disable-hdri --with-quantum-depth=16 --disable-docs \
      --disable-installed --without-magick-plus-plus --without-perl --without-x \
      --with-png --with-zlib --without-gdi32 \
      --without-bzlib --without-zstd --without-dps --without-fftw --without-flif \
      --without-fpx --without-djvu --without-fontconfig --without-freetype --without-raqm \
      --without-gslib --without-gvc --without-heic --without-jbig --without-jpeg \
      --without-jxl --without-lcms --without-openjp2 --without-lqr --without-lzma \
      --without-openexr --without-pango --without-raw --without-rsvg --without-tiff \
      --without-webp --without-wmf --without-xml --without-autotrace \
    && heavy make -j"$jobs" && make install)
}

lib_step() {  # lib_step <name> <function>
  local name=$1 fn=$2 start=$SECONDS
  if [ -f "$stamps/$name" ]; then
    echo "windows-deps: $name already built ($(cat "$stamps/$name"))"
    return
  fi
  echo "windows-deps: building $name ${3:-}"
  "$fn"
  local took=$((SECONDS - start))
  printf '%dm%02ds\n' $((took / 60)) $((took % 60)) > "$stamps/$name"
  echo "windows-deps: $name took $(cat "$stamps/$name")"
}

build_env() {
  # Compiles go through ccache; paths inside the key folder are hashed relative to it, so a new
  # key (an edit of this script) reuses what an earlier key compiled.
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  export CCACHE_BASEDIR="$keydir"
  export CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
  # Qt builds with precompiled headers; ccache takes them with these.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  # pkg-config sees the prefix only, never the host's libraries.
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
  export PKG_CONFIG_PATH=""
  unset PKG_CONFIG_SYSROOT_DIR
}

main() {
  if [ "$mode" = print ]; then
    if ! read_candidates || ! choose_versions; then
      echo "windows-deps: the source package lists are missing (run the script once)" >&2
      exit 1
    fi
    echo "$cache/$(compute_key)/prefix"
    [ -f "$cache/$(compute_key)/stamps/complete" ]
    return
  fi

  ensure_deb_src
  read_candidates || { echo "windows-deps: apt knows no source for one of: ${sources[*]}" >&2; exit 1; }
  choose_versions
  mkdir -p "$cache/downloads"
  fetch_sources
  key=$(compute_key)
  keydir="$cache/$key"
  prefix="$keydir/prefix"
  stamps="$keydir/stamps"

  if [ -f "$stamps/complete" ] && [ "$mode" = build ]; then
    echo "$prefix"
    return 0
  fi

  ensure_host_packages
  mkdir -p "$keydir/src" "$keydir/build" "$prefix" "$stamps"

  build_env
  if [ ! -f "$stamps/complete" ]; then
    start_all=$SECONDS
    lib_step zlib build_zlib "${version[zlib]}"
    lib_step libpng build_libpng "${version[libpng1.6]}"
    lib_step qtbase build_qt6_base "${version[qt6-base]}"
    lib_step curl build_curl "${version[curl]}"
    lib_step libzip build_libzip "${version[libzip]}"
    lib_step re2 build_re2 "${version[re2]}"
    lib_step fmt build_fmtlib "${version[fmtlib]}"
    lib_step nlohmann-json build_nlohmann_json "${version[nlohmann-json3]}"
    lib_step cpp-httplib build_cpp_httplib "${version[cpp-httplib]}"
    lib_step googletest build_googletest "${version[googletest]}"
    lib_step imagemagick build_imagemagick "${version[imagemagick]}"
    # Build folders and unpacked sources are not needed once the prefix is whole.
    rm -rf "$keydir/build" "$keydir/src"
    took=$((SECONDS - start_all))
    echo "windows-deps: all libraries built in $((took / 60))m$((took % 60))s"
    touch "$stamps/complete"
  fi

  if [ "$mode" = check ]; then
    bash "$root/scripts/windows-deps-check/run.sh" "$prefix" "$toolchain"
  fi
  echo "$prefix"
}

main "$@"; exit
