#!/usr/bin/env bash
# Builds the Python package nxpdf417 as a user installs it from a clone
# (offline: a virtual environment on Debian's Python that sees Debian's
# packages, pip without build isolation and without an index), taking the
# decoder's libraries from a CMake build folder, and runs its tests with
# Debian's pytest.
#   scripts/python-package-test.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)
venv="$build/python-venv"
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
launcher=()
if command -v ccache >/dev/null; then launcher=(CC="ccache gcc" CXX="ccache g++"); fi
env "${launcher[@]}" NXPDF417_BUILD_DIR="$build" \
  "$venv/bin/pip" install --quiet --no-build-isolation --no-index ./python
# Run from outside the source tree, so that the installed package is tested.
cd "$build"
NXPDF417_CLI="$build/cli/pdf417decode" "$venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$OLDPWD/python/tests"
