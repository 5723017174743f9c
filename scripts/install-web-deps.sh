#!/bin/sh
# Installs what the browser build and its server need (Debian's emscripten;
# node-acorn for its JavaScript optimiser; node; python3-h11, the HTTP/1.1
# library of scripts/serve-web.py) and, with --test, what the browser tests
# need too: Debian's chromium and the tests' npm packages (puppeteer-core,
# pinned by tests/web/package-lock.json); --bench adds slowhttptest for
# `make serve-bench`. Asks apt-get only for packages that are missing and
# npm only when the lockfile changed.
#
#   scripts/install-web-deps.sh [--test | --bench]
set -eu

cd "$(dirname "$0")/.."
mode="${1:-}"
packages="emscripten node-acorn python3-h11"
# A node that is already there (a newer one than Debian's) is kept.
command -v node >/dev/null 2>&1 || packages="$packages nodejs"
if [ "$mode" = "--bench" ]; then
    packages="$packages slowhttptest"
    mode="--test"
fi
if [ "$mode" = "--test" ]; then
    packages="$packages chromium"
    command -v npm >/dev/null 2>&1 || packages="$packages npm"
fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -q
    # shellcheck disable=SC2086
    $sudo apt-get install -y -q --no-install-recommends $missing
fi

if [ "$mode" = "--test" ]; then
    stamp=tests/web/node_modules/.package-lock.json
    if [ ! -f "$stamp" ] || [ tests/web/package-lock.json -nt "$stamp" ]; then
        # From npm's cache when it has everything, else from the registry.
        npm ci --prefix tests/web --prefer-offline --no-audit --no-fund
    fi
fi
