#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Varnelo need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libqt6svg6
  libjpeg62-turbo-dev libicu-dev
  libgtest-dev libgmock-dev
  xvfb xauth fonts-dejavu-core openbox
  libxml2-utils libxml2-dev w3c-sgml-lib libjpeg-turbo-progs poppler-utils
  python3 time ccache
  dpkg-dev fakeroot desktop-file-utils appstream lintian
  qt6-translations-l10n fonts-wqy-zenhei x11-utils openbox
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
