#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing. Safe to run
# again: a machine that has everything is checked in about a second.
# Needs root (or sudo) only when something has to be installed.
set -euo pipefail

packages=(
  cmake make clang python3 googletest zlib1g-dev libdeflate-dev libssl-dev liblzma-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine wine64 wine32:i386 xvfb xauth x11-utils locales imagemagick
  p7zip-full libarchive-tools qemu-user-static
  osslsigncode openssl time fonts-wqy-microhei patch xz-utils
)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The end-to-end tests compile a small ZIP writer against the JDK's classes;
# any JDK will do, Debian's default one when there is none.
command -v javac >/dev/null 2>&1 || missing+=(default-jdk-headless)
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then as_root dpkg --add-architecture i386; fi
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine takes its code pages and the display language from the locale;
# without the generated glibc locale it falls back to OEM 850 but cannot
# create non-ASCII file names. The tests run German; some run English too.
for locale_name in de_DE en_US; do
  if ! locale -a 2>/dev/null | grep -qix "$locale_name.utf8"; then
    echo "bootstrap: generating the $locale_name.UTF-8 locale"
    as_root localedef -i "$locale_name" -f UTF-8 "$locale_name.UTF-8"
  fi
done

# The 32-bit Wine loader is an i386 Linux program. Kernels built without
# 32-bit support cannot start it; there it runs under qemu's user emulation.
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  bm=/proc/sys/fs/binfmt_misc
  [ -e $bm/register ] || as_root mount -t binfmt_misc binfmt_misc $bm
  if [ ! -e $bm/qemu-i386 ]; then
    echo "bootstrap: running i386 programs through qemu-i386-static"
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:OCF' \
      | as_root tee $bm/register >/dev/null
  fi
  /usr/lib/wine/wine --version >/dev/null 2>&1 || { echo "bootstrap: cannot run the 32-bit Wine loader" >&2; exit 1; }
fi

# The packer's Windows builds compile libdeflate and liblzma from their
# sources: Debian's source packages of the versions installed, unpacked once
# into build/deps, with Debian's patches applied.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sources_listed=no
# fetch_source SOURCE_PACKAGE INSTALLED_PACKAGE FOLDER FILE_THAT_SHOWS_IT
fetch_source() {
  local source=$1 installed=$2 dest=$repo/build/deps/$3 probe=$4
  [ -f "$dest/$probe" ] && return 0
  echo "bootstrap: fetching the $source sources"
  if [ $sources_listed = no ] && ! apt-cache showsrc "$source" 2>/dev/null | grep -q '^Package:'; then
    # Source entries beside the binary ones already configured.
    list=/etc/apt/sources.list.d/debian.sources
    if [ -f $list ]; then
      sed 's/^Types: deb$/Types: deb-src/' $list | as_root tee /etc/apt/sources.list.d/sources-src.sources >/dev/null
    else
      grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        as_root tee /etc/apt/sources.list.d/sources-src.list >/dev/null
    fi
    as_root apt-get update -qq
  fi
  sources_listed=yes
  local version tmp
  version=$(dpkg-query -W -f='${source:Version}' "$installed")
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source --download-only -qq "$source=$version" >/dev/null 2>&1)
  rm -rf "$dest"
  mkdir -p "$dest"
  tar -xf "$tmp"/"$source"_*.orig.tar.* -C "$dest" --strip-components=1
  if ls "$tmp"/"$source"_*.debian.tar.* >/dev/null 2>&1; then
    tar -xf "$tmp"/"$source"_*.debian.tar.* -C "$dest"
    if [ -f "$dest/debian/patches/series" ]; then
      grep -v '^#' "$dest/debian/patches/series" | while read -r patch _; do
        if [ -n "$patch" ]; then patch -s --no-backup-if-mismatch -p1 -d "$dest" < "$dest/debian/patches/$patch"; fi
      done
    fi
  fi
  rm -rf "$tmp"
  [ -f "$dest/$probe" ] || { echo "bootstrap: no $source sources" >&2; exit 1; }
}
fetch_source libdeflate libdeflate-dev libdeflate libdeflate.h
fetch_source xz-utils liblzma-dev xz src/liblzma/api/lzma.h
