#!/bin/sh
# Installs the Debian packages the build, the program and the tests need,
# asking apt-get only for those that are missing.
set -eu

packages="cmake ninja-build g++ make pkg-config libsdl2-dev libgtest-dev libgmock-dev
libbenchmark-dev nlohmann-json3-dev libpng-dev libgif-dev libx11-dev xvfb xdotool sway grim openbox
clang-14 libclang-rt-14-dev valgrind python3
help2man desktop-file-utils appstream dpkg-dev libwayland-dev"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
