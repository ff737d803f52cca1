#!/usr/bin/env bash
# Makes the libraries of the Windows build ready: Qt for Windows unpacked from its tarball, and
# PortAudio and speexdsp cross-built with mingw-w64 from Debian's own source packages. Each
# lands in a cache outside the work tree, in a folder named by its version, so that a second run
# (or another clone) takes a second, and a new version builds beside the old one.
#
# Usage: tools/windows/build_deps.sh      prints `qt=DIR`, `deps=DIR` and `json=DIR` on stdout
# Environment: ZAVLO_WINDOWS_QT_TARBALL   Qt for Windows (default: ../shared/windows/ beside the repo)
#              ZAVLO_WINDOWS_CACHE        where the results go
#                                         (default: ${XDG_CACHE_HOME:-$HOME/.cache}/zavlo-windows)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)

qt_tarball=${ZAVLO_WINDOWS_QT_TARBALL:-$repo/../shared/windows/qt-6.4.2-mingw-x86_64.tar.xz}
cache=${ZAVLO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zavlo-windows}
# Debian's versions, pinned: the same sources every time, whatever the archive moves on to.
# PortAudio 19.7.0 is in Debian's development suite only (its WASAPI builds with mingw-w64 from
# this version on); speexdsp comes from the stable suite.
portaudio_version=19.7.0-1
speexdsp_version=1.2.1-1
triple=x86_64-w64-mingw32
mkdir -p "$cache"
log() { echo "build_deps: $*" >&2; }

# Qt: the tarball holds one folder named after it.
qt_name=$(basename "$qt_tarball" .tar.xz)
qt=$cache/$qt_name
if [ ! -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  [ -f "$qt_tarball" ] || { log "no Qt for Windows at $qt_tarball (set ZAVLO_WINDOWS_QT_TARBALL)"; exit 1; }
  log "unpacking $qt_tarball"
  rm -rf "$qt" "$qt.partial"
  mkdir -p "$qt.partial"
  tar -C "$qt.partial" -xJf "$qt_tarball"
  mv "$qt.partial/$qt_name" "$qt"
  rm -rf "$qt.partial"
fi

# nlohmann's JSON is headers only, so Debian's own package serves every target; a copy with its
# CMake package sits beside the Windows libraries, so that the cross build never looks into /usr.
json_version=$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)
json=$cache/nlohmann-json-$json_version
if [ ! -f "$json/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]; then
  rm -rf "$json" "$json.partial"
  mkdir -p "$json.partial/include" "$json.partial/share/cmake"
  cp -r /usr/include/nlohmann "$json.partial/include/"
  cp -r /usr/share/cmake/nlohmann_json "$json.partial/share/cmake/"
  mv "$json.partial" "$json"
fi

# Debian's source packages, through a private source list: the machine's own apt set-up is not
# touched, and nothing is installed. The list names the stable and the development suite; a
# pinned version is found in whichever has it.
apt_source_list() {  # prints the list's path, written anew so that an older cache gains a suite
  local work=$cache/apt uri
  mkdir -p "$work/lists/partial"
  uri=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list)
  for suite in bookworm sid; do
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main"
  done >"$work/sources.list"
  echo "$work/sources.list"
}

fetch_source() {  # package=version; prints the unpacked folder
  local wanted=$1 work=$cache/apt
  local name=${wanted%%=*} version=${wanted#*=}
  local upstream=${version%-*}
  upstream=${upstream#*:}
  local dir=$cache/src/$name-$version
  if [ ! -d "$dir" ] || [ ! -f "$cache/src/$name-$version.done" ]; then
    local list
    list=$(apt_source_list)
    local apt_opts=(-o "Dir::Etc::SourceList=$list" -o "Dir::Etc::SourceParts=$work/none"
                    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
                    -o "APT::Sandbox::User=$(id -un)")
    log "fetching Debian's $wanted source"
    apt-get "${apt_opts[@]}" update -qq >&2
    local download=$cache/src/$name-$version.download
    rm -rf "$dir" "$dir.partial" "$download"
    mkdir -p "$download"
    # Every file apt fetches is checked against the suite's signed index. Debian's own part
    # (debian/) is its packaging for Linux, which the cross build does not use, and the archive
    # may not serve it beside a version that has moved on: without it the build goes on from
    # the upstream tarball the package names.
    if (cd "$download" && apt-get "${apt_opts[@]}" source --download-only -qq "$wanted" >&2); then
      dpkg-source -x "$download/${name}_${version#*:}.dsc" "$dir.partial" >&2
    else
      log "Debian's changes to $wanted did not come; building from its upstream tarball"
      local orig
      orig=$(find "$download" -maxdepth 1 -name "${name}_${upstream}.orig.tar.*" | head -1)
      [ -n "$orig" ] || { log "no upstream tarball of $wanted"; exit 1; }
      mkdir -p "$dir.partial"
      tar -C "$dir.partial" --strip-components=1 -xf "$orig"
    fi
    rm -rf "$download" "$cache/src/${name}_${upstream}.orig.tar."*
    mv "$dir.partial" "$dir"
    touch "$cache/src/$name-$version.done"
  fi
  echo "$dir"
}

toolchain=$repo/tools/windows/mingw64-toolchain.cmake
# "wasapi-ds": the PortAudio below carries WASAPI and DirectSound (a cache of an earlier build
# had another set).
deps=$cache/deps-portaudio-$portaudio_version-wasapi-ds-speexdsp-$speexdsp_version

if [ ! -f "$deps/.complete" ]; then
  rm -rf "$deps.partial" "$cache/build"
  mkdir -p "$deps.partial"

  # PortAudio 19.7.0 with WASAPI, the host API the program lists, and DirectSound, which it
  # falls back to where WASAPI has no devices. No other: every host API built in is started at
  # each Pa_Initialize, and the program starts PortAudio anew every second while it waits for a
  # lost device: MME then starts winmm's device thread, which keeps probing every format of the
  # default device (under Wine each probe opens the device) and held up the search for the
  # returned device by up to half a minute; WDM-KS opens every kernel streaming filter. Its
  # DirectSound code calls COM through the C macros (IUnknown_Release...), which mingw-w64's
  # headers define only on request. Its CMake build installs the DLL, the headers and a CMake
  # package (target `portaudio`).
  src=$(fetch_source portaudio19=$portaudio_version)
  log "building PortAudio for Windows"
  cmake -S "$src" -B "$cache/build/portaudio" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-DCOBJMACROS -DCMAKE_INSTALL_PREFIX="$deps.partial" \
    -DPA_USE_WASAPI=ON -DPA_USE_DS=ON -DPA_USE_WMME=OFF -DPA_USE_WDMKS=OFF \
    -DPA_USE_WDMKS_DEVICE_INFO=OFF -DPA_USE_ASIO=OFF -DPA_ENABLE_DEBUG_OUTPUT=OFF \
    -DPA_BUILD_SHARED=ON -DPA_BUILD_STATIC=OFF >&2
  cmake --build "$cache/build/portaudio" -j "${ZAVLO_JOBS:-2}" >&2
  cmake --install "$cache/build/portaudio" >&2

  # speexdsp 1.2.1 builds with autotools; a static library, so that the program has no DLL more
  # to carry. Its configure turns SSE on for x86-64, as Debian's own build has it.
  src=$(fetch_source speexdsp=$speexdsp_version)
  log "building speexdsp for Windows"
  mkdir -p "$cache/build/speexdsp"
  (cd "$cache/build/speexdsp" &&
    "$src/configure" --host=$triple --prefix="$deps.partial" --disable-shared --enable-static \
      --disable-examples CFLAGS=-O2 >&2 &&
    make -j "${ZAVLO_JOBS:-2}" >&2 && make install >&2)

  rm -rf "$cache/build" "$deps"
  touch "$deps.partial/.complete"
  mv "$deps.partial" "$deps"
fi

echo "qt=$qt"
echo "deps=$deps"
echo "json=$json"
