#!/usr/bin/env bash
# Builds, for 64-bit Windows, the libraries the Windows program of Olvex links
# against: Qt (base and Svg), QCoro, libsodium, SQLite, the date library,
# OpenSSL and libpq, plus the time-zone data the program ships. Everything is
# built here with Debian's mingw-w64 compiler from Debian's source packages
# (fetched through a private apt configuration that leaves the system's lists
# alone, their checksums checked by apt against the signed indexes); nothing
# prebuilt is downloaded.
#
# The result is a folder outside the clone, once per machine:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/olvex/windows-sdk-<version>
# (OLVEX_WINDOWS_SDK_CACHE replaces the part before /windows-sdk-). A second
# run finds it complete and returns at once; changing this script's version
# builds a new one. Qt's prefix records absolute paths, so the folder stays
# where it was built.
#
#   scripts/windows-sdk.sh            build (if needed) and print the folder
#   scripts/windows-sdk.sh --prefix   print the folder, build nothing
#   scripts/windows-sdk.sh --check    exit 0 when the folder is complete
#
# OLVEX_WINDOWS_SDK_JOBS sets the build's parallel jobs (4 at most by default:
# the machine is shared).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

sdk_version=1
cache_root=${OLVEX_WINDOWS_SDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/olvex}
prefix=$cache_root/windows-sdk-$sdk_version
work=$cache_root/windows-sdk-$sdk_version.work

case "${1:-}" in
  --prefix) echo "$prefix"; exit 0 ;;
  --check) [[ -f "$prefix/.complete" ]]; exit $? ;;
  "") ;;
  *) echo "usage: $0 [--prefix|--check]" >&2; exit 2 ;;
esac
if [[ -f "$prefix/.complete" ]]; then
  echo "$prefix"
  exit 0
fi

jobs=${OLVEX_WINDOWS_SDK_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
host=x86_64-w64-mingw32
# Upstream releases that Debian lists but whose source files its mirror may
# not serve; the project's shared folder (beside the clone, or beside the
# folder of work trees) holds the same releases.
fallback_sources=${OLVEX_WINDOWS_FALLBACK_SOURCES:-}
if [[ -z "$fallback_sources" ]]; then
  for d in "$here/../shared/windows-sources" "$here/../../shared/windows-sources"; do
    if [[ -f "$d/SHA256SUMS" ]]; then fallback_sources=$(cd "$d" && pwd); break; fi
  done
fi

mkdir -p "$work" "$prefix"
exec 9>"$work/.lock"
if ! flock -n 9; then
  echo "windows-sdk: another build of $prefix is running; waiting for it" >&2
  flock 9
  if [[ -f "$prefix/.complete" ]]; then echo "$prefix"; exit 0; fi
fi

"$here/scripts/setup.sh" --windows >&2

log() { echo "windows-sdk: $*" >&2; }
# Each step leaves a stamp, so that a build stopped half-way goes on from the
# step it was in.
step() {
  local name=$1
  shift
  if [[ -f "$work/stamps/$name" ]]; then return 0; fi
  log "$name"
  local started=$SECONDS
  # In the background and waited for: a function run as the left side of
  # `||` would have `set -e` ignored, and a failed command go unnoticed.
  ("$@") >"$work/logs/$name.log" 2>&1 &
  if ! wait $!; then
    log "$name failed; the end of $work/logs/$name.log:"
    tail -n 40 "$work/logs/$name.log" >&2
    exit 1
  fi
  log "$name done in $((SECONDS - started)) s"
  touch "$work/stamps/$name"
}
mkdir -p "$work/stamps" "$work/logs" "$work/src" "$work/build"

# The toolchain file goes into the prefix, so that what Qt records stays valid
# whatever happens to the clone.
toolchain=$prefix/share/olvex/mingw-w64-x86_64.cmake
mkdir -p "$(dirname "$toolchain")"
# Rewritten only when it changes: the builds that read it would start over.
sed "s|^set(CMAKE_FIND_ROOT_PATH .*|set(CMAKE_FIND_ROOT_PATH $prefix /usr/$host)|" \
  "$here/host/windows/mingw-w64-x86_64.cmake" >"$toolchain.new"
if cmp -s "$toolchain.new" "$toolchain"; then rm "$toolchain.new"; else mv "$toolchain.new" "$toolchain"; fi

# --- sources -----------------------------------------------------------------
apt_dir=$work/apt
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=root")
[[ $(id -u) -eq 0 ]] || apt_opts=("${apt_opts[@]:0:8}")

apt_sources() {
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
  # Source entries for the same archives the system installs its binaries
  # from.
  : >"$apt_dir/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f "$f" ]] && sed -n -E 's/^deb(\s)/deb-src\1/p' "$f" >>"$apt_dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] && sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  apt-get "${apt_opts[@]}" update
}

# fetch NAME PACKAGE [FALLBACK-TARBALL]: unpacks the Debian source package
# (its patches applied by dpkg-source) into src/NAME. Where the mirror does not
# serve it, the upstream release of the shared folder is used once its
# checksum matches.
fetch() {
  local name=$1 package=$2 fallback=${3:-}
  rm -rf "$work/src/$name" "$work/src/$name.get"
  mkdir -p "$work/src/$name.get"
  # The mirror may list versions whose files it no longer (or not yet)
  # serves: the newest one it serves is taken.
  local versions version got=
  versions=$(apt-cache "${apt_opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -u -V -r)
  for version in $versions; do
    if (cd "$work/src/$name.get" && apt-get "${apt_opts[@]}" source "$package=$version"); then
      got=$version
      break
    fi
    rm -rf "${work:?}/src/$name.get" && mkdir -p "$work/src/$name.get"
  done
  if [[ -n "$got" ]]; then
    local dir
    dir=$(find "$work/src/$name.get" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [[ -n "$dir" ]] || { echo "apt-get source $package unpacked nothing"; return 1; }
    mv "$dir" "$work/src/$name"
    (cd "$work/src/$name.get" && ls -1 ./*.dsc) >"$work/src/$name.origin"
  elif [[ -n "$fallback" ]]; then
    [[ -n "$fallback_sources" ]] || { echo "apt-get source $package failed, and no shared windows-sources folder"; return 1; }
    echo "apt-get source $package failed; using $fallback from $fallback_sources"
    (cd "$fallback_sources" && grep " $fallback\$" SHA256SUMS | sha256sum -c -)
    mkdir -p "$work/src/$name"
    tar -xf "$fallback_sources/$fallback" -C "$work/src/$name" --strip-components=1
    echo "$fallback (upstream release, checksum checked)" >"$work/src/$name.origin"
  else
    return 1
  fi
  rm -rf "$work/src/$name.get"
}

step apt-sources apt_sources
step fetch-openssl fetch openssl openssl
step fetch-qtbase fetch qtbase qt6-base
step fetch-qtsvg fetch qtsvg qt6-svg qtsvg-6.4.2.tar.xz
step fetch-qcoro fetch qcoro qcoro qcoro-0.8.0.tar.gz
step fetch-sodium fetch sodium libsodium
step fetch-sqlite fetch sqlite sqlite3
step fetch-date fetch date howardhinnant-date
step fetch-tzdata fetch tzdata tzdata
step fetch-postgres fetch postgres postgresql-15

# --- builds --------------------------------------------------------------------
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH=
cross_cmake=(cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix")
qt_cmake=("${cross_cmake[@]}" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

build_openssl() {
  local b=$work/build/openssl
  rm -rf "$b" && cp -a "$work/src/openssl" "$b" && cd "$b"
  ./Configure mingw64 --cross-compile-prefix=$host- --prefix="$prefix" --libdir=lib \
    shared no-tests no-legacy
  make -j"$jobs" build_libs
  make install_dev install_runtime_libs
}

build_qtbase() {
  local b=$work/build/qtbase
  # The longest step: a build stopped half-way (the machine shut down) goes
  # on where it was.
  if [[ -f "$b/build.ninja" ]]; then
    cmake --build "$b" -j"$jobs"
    cmake --install "$b"
    return
  fi
  rm -rf "$b"
  # The +dfsg source has no wintab headers, hence no tablet events. No
  # OpenGL, ICU, D-Bus or SQL: the program uses none of them.
  "${qt_cmake[@]}" -S "$work/src/qtbase" -B "$b" \
    -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_icu=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_vulkan=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF \
    -DFEATURE_openssl=OFF -DFEATURE_glib=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF
  cmake --build "$b" -j"$jobs"
  cmake --install "$b"
}

build_qtsvg() {
  local b=$work/build/qtsvg
  rm -rf "$b"
  "${qt_cmake[@]}" -S "$work/src/qtsvg" -B "$b" -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  cmake --build "$b" -j"$jobs"
  cmake --install "$b"
}

build_qcoro() {
  local b=$work/build/qcoro
  rm -rf "$b"
  # Static: as a DLL QCoro does not export the awaiters nested in its
  # classes.
  "${qt_cmake[@]}" -S "$work/src/qcoro" -B "$b" -DBUILD_SHARED_LIBS=OFF -DUSE_QT_VERSION=6 \
    -DBUILD_TESTING=OFF -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTNETWORK=OFF \
    -DQCORO_WITH_QTWEBSOCKETS=OFF -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF -DQCORO_WITH_QTTEST=OFF
  cmake --build "$b" -j"$jobs"
  cmake --install "$b"
}

build_sodium() {
  local b=$work/build/sodium
  rm -rf "$b" && cp -a "$work/src/sodium" "$b" && cd "$b"
  autoreconf -fi
  ./configure --host=$host --prefix="$prefix" --disable-static --enable-shared
  make -j"$jobs"
  make install
}

build_sqlite() {
  local b=$work/build/sqlite
  rm -rf "$b" && mkdir -p "$b/host" && cd "$b/host"
  # The amalgamation is generated by tools that run here.
  "$work/src/sqlite/configure" --disable-tcl
  make -j"$jobs" sqlite3.c sqlite3.h
  cd "$b"
  # The same compile-time options as the Linux package, where they matter
  # to a store: full mutexes, FTS and JSON, column metadata.
  local defs=(-DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5
    -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_UNLOCK_NOTIFY
    -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_SECURE_DELETE -DSQLITE_MAX_VARIABLE_NUMBER=250000
    -DSQLITE_ENABLE_MATH_FUNCTIONS)
  $host-gcc-posix -O2 -shared "${defs[@]}" "-DSQLITE_API=__declspec(dllexport)" host/sqlite3.c \
    -o sqlite3.dll -Wl,--out-implib,libsqlite3.dll.a
  mkdir -p "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
  cp sqlite3.dll "$prefix/bin/"
  cp libsqlite3.dll.a "$prefix/lib/"
  cp host/sqlite3.h "$prefix/include/"
  local v
  v=$(sed -n -E 's/^#define SQLITE_VERSION +"([^"]+)".*/\1/p' host/sqlite3.h)
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $v
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

build_date() {
  local b=$work/build/date
  rm -rf "$b"
  # The time-zone database is read from the text files shipped beside the
  # program (the program calls date::set_install); nothing is downloaded.
  "${cross_cmake[@]}" -S "$work/src/date" -B "$b" -DBUILD_TZ_LIB=ON -DUSE_SYSTEM_TZ_DB=OFF \
    -DMANUAL_TZ_DB=ON -DUSE_TZ_DB_IN_DOT=OFF -DBUILD_SHARED_LIBS=OFF -DENABLE_DATE_TESTING=OFF
  cmake --build "$b" -j"$jobs"
  cmake --install "$b"
}

install_tzdata() {
  # The IANA text files, and CLDR's table from Windows zone names to IANA
  # ones, which the date library reads to find the computer's zone.
  local to=$prefix/share/tzdata f
  rm -rf "$to" && mkdir -p "$to"
  for f in africa antarctica asia australasia backward etcetera europe northamerica southamerica \
    leapseconds version; do
    [[ -f "$work/src/tzdata/$f" ]] && cp "$work/src/tzdata/$f" "$to/"
  done
  [[ -f "$to/version" ]] || sed -n -E 's/^VERSION=[[:space:]]*([0-9a-z]+).*/\1/p' "$work/src/tzdata/Makefile" >"$to/version"
  cp /usr/share/unicode/cldr/common/supplemental/windowsZones.xml "$to/"
}

build_libpq() {
  local b=$work/build/postgres
  rm -rf "$b" && mkdir -p "$b" && cd "$b"
  # libpq only, with TLS from the OpenSSL above (a server's sslmode=verify-full).
  "$work/src/postgres/configure" --host=$host --prefix="$prefix" --without-readline --without-zlib \
    --without-icu --without-llvm --with-ssl=openssl \
    CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"
  make -C src/include -j"$jobs"
  make -C src/common -j"$jobs"
  make -C src/port -j"$jobs"
  make -C src/interfaces/libpq -j"$jobs"
  make -C src/interfaces/libpq install
  make -C src/include install
}

step build-qtbase build_qtbase
step build-qtsvg build_qtsvg
step build-qcoro build_qcoro
step build-sodium build_sodium
step build-sqlite build_sqlite
step build-date build_date
step install-tzdata install_tzdata
step build-openssl build_openssl
step build-libpq build_libpq

{
  echo "Olvex Windows SDK $sdk_version, built $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  for f in "$work"/src/*.origin; do echo "$(basename "$f" .origin): $(cat "$f")"; done
} >"$prefix/SOURCES"
touch "$prefix/.complete"
log "complete: $prefix"
echo "$prefix"
