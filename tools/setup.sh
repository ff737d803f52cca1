#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need; `setup.sh windows` also
# what the Windows build needs (tools/windows/). Idempotent and quick when everything is there.
set -euo pipefail

packages=(
  # build
  cmake g++ make ninja-build ccache pkg-config clang clang-format
  qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-websockets-dev
  qt6-image-formats-plugins libqt6svg6 qt6-qpa-plugins
  qt6-svg-dev  # the icon maker renders the icon's SVG source
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  libspeexdsp-dev  # the voice's resampling between the microphone's and the output's clocks
  nlohmann-json3-dev libqrencode-dev libbenchmark-dev libxcb1-dev libxcb-xtest0-dev
  # libFuzzer runtime for tools/fuzz_*.sh (clang only recommends it)
  libclang-rt-dev
  # run and test: virtual audio rig, display, fonts, network namespace, browser
  jackd2 libasound2-plugins sox xvfb xauth x11-apps imagemagick
  pulseaudio  # the rig's second sound server: devices that go away while the others stay
  libfaketime  # the rig's off-clock server: a JACK server whose clock runs a few hundred ppm off
  alsa-utils  # alsaloop, the floor bench's adaptive bridge beside sox
  fonts-ukij-uyghur fonts-noto-cjk iproute2 util-linux openssl chromium
  fonts-noto-color-emoji  # emoji of the captions and rows (🎤, 🔈, 👤) in rendered windows
  # local service tests: decode the QR pictures it hands out
  zbar-tools
  # the Linux package: its dependencies, and checks of its desktop entry and AppStream metadata
  dpkg-dev desktop-file-utils appstream
)
if [ "${1:-}" = windows ]; then
  packages+=(
    # the cross compiler (posix threads, as Qt for Windows was built), the installer maker, and
    # Debian's source packages of PortAudio and speexdsp (apt-get source needs dpkg-dev)
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix nsis dpkg-dev xz-utils
    # the tests of the Windows build run under Wine
    wine wine64
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
