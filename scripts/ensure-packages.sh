#!/usr/bin/env bash
# Installs, from Debian with apt-get, the packages of the named sets that are
# missing; installs nothing when all are there.
#   scripts/ensure-packages.sh build      what ./run.sh needs
#   scripts/ensure-packages.sh test       what ./test.sh needs as well
#   scripts/ensure-packages.sh python     what the Python package nxpdf417 needs
set -euo pipefail

build_packages=(cmake make g++ pkg-config libleptonica-dev libtiff-dev libpng-dev libjpeg-dev libfltk1.3-dev)
test_packages=(libgtest-dev g++-multilib clang libclang-rt-14-dev libzxing-dev
               zint imagemagick xvfb xauth xdotool x11-apps
               googletest qemu-user
               g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 fonts-wine)
python_packages=(cmake make g++ pkg-config libleptonica-dev libtiff-dev libjpeg-dev
                 python3-dev python3-venv python3-pip python3-setuptools python3-wheel
                 python3-pybind11 pybind11-dev python3-numpy python3-pil python3-pytest)
# nxpdf417.dask and its tests.
dask_packages=(python3-dask python3-distributed python3-pandas)

wanted=()
for set in "$@"; do
  case "$set" in
    build) wanted+=("${build_packages[@]}") ;;
    test) wanted+=("${build_packages[@]}" "${test_packages[@]}" "${python_packages[@]}" "${dask_packages[@]}") ;;
    python) wanted+=("${python_packages[@]}") ;;
    *) echo "ensure-packages: unknown set '$set'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "ensure-packages: missing ${missing[*]}; run as root or install them" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
