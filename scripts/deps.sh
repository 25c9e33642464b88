#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing (zur_install of
# scripts/lib.sh). Run as root (or with sudo available).
#   scripts/deps.sh            building, running and testing on Linux
#   scripts/deps.sh --bench    those, and real photographs for the benchmarks
#   scripts/deps.sh --windows  the Windows cross build and Wine
#                              (scripts/windows-deps.sh)
#   scripts/deps.sh --arm64    the aarch64 cross build of the core and
#                              qemu-user (scripts/arm64.sh)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
case "${1:-}" in
  "" | --bench)
    packages=(
      build-essential cmake pkg-config
      qt6-base-dev libgl-dev
      libjpeg62-turbo-dev libjpeg-turbo-progs
      libgtest-dev libbenchmark-dev
      fonts-arphic-uming fonts-wqy-microhei qt6-translations-l10n
      xvfb xauth x11-apps imagemagick xdotool openbox libxcb1-dev
      strace time clang libclang-rt-14-dev
    )
    # Benchmarks also want real photographs to work on.
    if [ "${1:-}" = "--bench" ]; then packages+=(plasma-workspace-wallpapers); fi
    ;;
  --windows)
    packages=(
      g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      wine wine64 libwine
      nasm ninja-build cmake dpkg-dev perl
      locales xvfb xauth xdotool zip unzip
      qt6-base-dev qt6-base-dev-tools libgtest-dev googletest libjpeg-turbo-progs
      fonts-dejavu-core fonts-wqy-microhei
    )
    ;;
  --arm64)
    # The core cross-built for aarch64 and its tests under qemu-user
    # (scripts/arm64.sh): the arm64 libraries through multiarch.
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
      sudo=()
      [ "$(id -u)" -eq 0 ] || sudo=(sudo)
      "${sudo[@]}" dpkg --add-architecture arm64
    fi
    packages=(
      g++-aarch64-linux-gnu qemu-user cmake pkg-config libjpeg-turbo-progs
      libjpeg62-turbo-dev:arm64 libgtest-dev:arm64
    )
    ;;
  *)
    echo "usage: scripts/deps.sh [--bench | --windows | --arm64]" >&2
    exit 64
    ;;
esac
zur_install "${packages[@]}"
