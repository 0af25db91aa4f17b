#!/bin/sh
# On a clean copy of the tracked tree, with scripts/release's tarball as the
# orig tarball, `dpkg-buildpackage -us -uc -S` makes the source package, which
# holds that tree but the Homebrew formula. `dpkg-buildpackage -us -uc -b` on
# that source package, unpacked, builds a package that carries everything
# `cmake --install` installs, linked as Debian's policy asks, and passes its
# own autopkgtest (run here on the unpacked package: autopkgtest's own runner
# would install it on the machine).
# Usage: deb_package_test.sh SOURCE_DIR VERSION
# Exits with 77 (skipped) where the Debian packaging tools or git are missing.
set -eu
source_dir=$1
version=$2

. "$source_dir/tests/packaging/skip_unless.sh"
skip_unless_installed git dpkg-buildpackage dpkg-deb dpkg-parsechangelog dh readelf
skip_unless_git_checkout "$source_dir"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The tracked files as they are now, committed or not: what a clean clone of
# this work would hold, without build folders or other leftovers. They are
# committed in a repository of their own, since scripts/release archives HEAD.
checkout="$scratch/checkout"
mkdir "$checkout"
(cd "$source_dir" && git ls-files -z | tar --null --ignore-failed-read -T - -cf -) |
  tar -xf - -C "$checkout"
git -C "$checkout" init -q
git -C "$checkout" add -A
git -C "$checkout" -c user.name=test -c user.email=test commit -q --no-gpg-sign -m tree

changelog_version=$(dpkg-parsechangelog -l "$checkout/debian/changelog" -S Version)
if [ "${changelog_version%-*}" != "$version" ]; then
  echo "FAIL: debian/changelog's latest entry is $changelog_version, but the project is" \
    "$version: add an entry for $version-1"
  exit 1
fi

# The source package, as docs/PACKAGING.md makes it: the release tarball, written
# into the checkout's dist/ as scripts/release does by default, is the orig
# tarball beside the checkout.
if ! (cd "$checkout" && scripts/release >/dev/null &&
  cp "dist/whichimage-$version.tar.gz" "../whichimage_$version.orig.tar.gz" &&
  dpkg-buildpackage -us -uc -S) >"$scratch/source.log" 2>&1; then
  cat "$scratch/source.log"
  echo "FAIL: dpkg-buildpackage -us -uc -S with the release tarball failed"
  exit 1
fi
# Unpacked where a recipe must not take its folder's name for shell text: a
# quote or a blank there would break its command. (A $(...) in it would run
# in the Makefiles that CMake writes, which quote paths in double quotes.)
tree="$scratch/whichimage 'unpacked'"
if ! dpkg-source -x "$scratch/whichimage_$changelog_version.dsc" "$tree" >"$scratch/unpack.log" 2>&1; then
  cat "$scratch/unpack.log"
  echo "FAIL: dpkg-source cannot unpack the source package it made"
  exit 1
fi
# quilt's .pc/ is the only thing unpacking adds.
git -C "$checkout" ls-files | grep -vx 'packaging/homebrew/whichimage.rb' | sort >"$scratch/tracked"
(cd "$tree" && find . -path ./.pc -prune -o ! -type d -print) | sed 's|^\./||' | sort \
  >"$scratch/unpacked"
if ! cmp -s "$scratch/tracked" "$scratch/unpacked"; then
  echo "FAIL: the source package's files are not the tracked ones but the formula" \
    "(< tracked, > in the source package):"
  diff "$scratch/tracked" "$scratch/unpacked" || true
  exit 1
fi
while IFS= read -r path; do
  if ! cmp -s "$checkout/$path" "$tree/$path"; then
    echo "FAIL: the source package's $path differs from the tracked one"
    exit 1
  fi
done <"$scratch/tracked"

if ! (cd "$tree" && dpkg-buildpackage -us -uc -b) >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  echo "FAIL: dpkg-buildpackage -us -uc -b failed"
  exit 1
fi
architecture=$(dpkg --print-architecture)
deb="$scratch/whichimage_${changelog_version}_${architecture}.deb"
if [ ! -f "$deb" ]; then
  echo "FAIL: no ${deb#"$scratch/"}; dpkg-buildpackage made:"
  ls "$scratch"
  exit 1
fi

# Linked against the shared libraries, the package depends on their packages.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6; do
  case "$depends" in
    *"$library "* | *"$library," | *"$library") ;;
    *)
      echo "FAIL: the package does not depend on $library; Depends: $depends"
      exit 1
      ;;
  esac
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$scratch/contents"

# Everything the install rules installed is in the package, manual pages
# compressed; the licence alone goes into the copyright file instead.
while IFS= read -r path; do
  case "$path" in
    /usr/share/doc/whichimage/LICENSE) continue ;;
    /usr/share/man/*) path="$path.gz" ;;
  esac
  if ! grep -qxF "$path" "$scratch/contents"; then
    echo "FAIL: cmake --install installs $path but the package lacks it; it holds:"
    cat "$scratch/contents"
    exit 1
  fi
done <"$(echo "$tree"/obj-*/install_manifest.txt)"
if grep -v -e '^/$' -e '^/usr/' "$scratch/contents"; then
  echo "FAIL: the package holds the paths above, outside /usr"
  exit 1
fi
for page in whichimage hdiutil; do
  if ! gzip -dc "$root/usr/share/man/man1/$page.1.gz" | cmp -s - "$source_dir/doc/$page.1"; then
    echo "FAIL: usr/share/man/man1/$page.1.gz is not doc/$page.1"
    exit 1
  fi
done

# The completions, each where Debian's shell looks for packages' own: for
# zsh that is vendor-completions, not the site-functions of other systems.
if [ -d "$tree/completions" ]; then
  for file in /usr/share/bash-completion/completions/whichimage \
    /usr/share/zsh/vendor-completions/_whichimage /usr/share/fish/vendor_completions.d/whichimage.fish; do
    if ! grep -qxF "$file" "$scratch/contents"; then
      echo "FAIL: the package has no $file"
      exit 1
    fi
  done
fi

# The copyright file states LICENSE's notice in Debian's machine-readable form.
copyright="$root/usr/share/doc/whichimage/copyright"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" >"$scratch/notice"
sed -n '/^License: Expat$/,$p' "$copyright" | sed -n '/^ /,$p' | sed -e 's/^ //' -e 's/^\.$//' \
  >"$scratch/packaged-notice"
if ! head -n 1 "$copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  ! cmp -s "$scratch/notice" "$scratch/packaged-notice"; then
  echo "FAIL: debian/copyright is not LICENSE in Debian's copyright format:"
  cat "$copyright"
  exit 1
fi

# Debian's hardening, which lintian would otherwise be the one to check:
# position-independent, relocations read-only and bound at start-up, and
# stripped, the debugging information going to the -dbgsym package.
for program in whichimage hdiutil; do
  binary="$root/usr/bin/$program"
  readelf -h -l -d -S "$binary" >"$scratch/elf" 2>&1
  for mark in 'Type: *DYN' 'GNU_RELRO' 'FLAGS.*BIND_NOW' 'NEEDED.*libc\.so'; do
    if ! grep -q "$mark" "$scratch/elf"; then
      echo "FAIL: usr/bin/$program lacks $mark (PIE, RELRO, BIND_NOW, shared C library):"
      cat "$scratch/elf"
      exit 1
    fi
  done
  if grep -q '\.debug_info' "$scratch/elf"; then
    echo "FAIL: usr/bin/$program is not stripped"
    exit 1
  fi
done

if command -v lintian >/dev/null 2>&1; then
  if ! lintian --fail-on error,warning "$scratch"/whichimage_*.changes >"$scratch/lintian" 2>&1; then
    cat "$scratch/lintian"
    echo "FAIL: lintian reports errors or warnings"
    exit 1
  fi
  echo "lintian: no error, no warning"
else
  echo "lintian is not installed (scripts/install-deps says what it left out and why):" \
    "the package was not checked with it"
fi

# Each test that debian/tests/control names, from the source tree, on the
# unpacked programs.
tests=$(sed -n 's/^Tests: *//p' "$tree/debian/tests/control" | tr ',' ' ')
if [ -z "$tests" ]; then
  echo "FAIL: debian/tests/control names no test"
  exit 1
fi
for name in $tests; do
  mkdir "$scratch/autopkgtest-$name"
  echo "autopkgtest $name:"
  if ! (cd "$tree" && WHICHIMAGE_BIN_DIR="$root/usr/bin" \
    AUTOPKGTEST_TMP="$scratch/autopkgtest-$name" "debian/tests/$name"); then
    echo "FAIL: the autopkgtest $name failed on the unpacked package"
    exit 1
  fi
done
echo "PASS"
