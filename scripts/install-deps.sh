#!/bin/sh
# Installs the Debian packages the build, the program and the tests need,
# asking apt-get only for those that are missing.
set -eu

cd "$(dirname "$0")/.."
. scripts/apt-missing.sh

packages="cmake ninja-build g++ make pkg-config libsdl2-dev libgtest-dev libgmock-dev
libbenchmark-dev nlohmann-json3-dev libpng-dev libgif-dev libx11-dev xvfb xdotool sway grim openbox
clang-14 libclang-rt-14-dev valgrind python3
help2man desktop-file-utils appstream dpkg-dev libwayland-dev"

# shellcheck disable=SC2086
apt_install_missing $packages
