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
. scripts/apt-missing.sh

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

# shellcheck disable=SC2086
apt_install_missing $packages

if [ "$mode" = "--test" ]; then
    stamp=tests/web/node_modules/.package-lock.json
    if [ ! -f "$stamp" ] || [ tests/web/package-lock.json -nt "$stamp" ]; then
        # From npm's cache when it has everything, else from the registry.
        npm ci --prefix tests/web --prefer-offline --no-audit --no-fund
    fi
fi
