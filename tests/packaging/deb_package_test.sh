#!/bin/sh
# `cpack -G DEB` in the build folder makes a package with the right metadata
# and what Debian asks of every package (lintian checks it where installed),
# whose contents work from wherever they are unpacked.
# Usage: deb_package_test.sh BUILD_DIR SOURCE_DIR VERSION
# Exits with 77 (skipped) where the Debian packaging tools are missing.
set -eu
build_dir=$1
source_dir=$2
version=$3
. "$source_dir/tests/packaging/installed_tool.sh"

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The package and CPack's staging tree go to the scratch folder, not the build.
if ! (cd "$build_dir" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack -G DEB failed"
  exit 1
fi
architecture=$(dpkg --print-architecture)
deb="$scratch/package/whichimage_${version}_${architecture}.deb"
if [ ! -f "$deb" ]; then
  echo "FAIL: no $deb; cpack made:"
  ls "$scratch/package"
  exit 1
fi

field() {
  dpkg-deb -f "$deb" "$1"
}
expect_field() {
  actual=$(field "$1")
  if [ "$actual" != "$2" ]; then
    echo "FAIL: $1 is '$actual', expected '$2'"
    dpkg-deb -I "$deb"
    exit 1
  fi
}
expect_field Package whichimage
expect_field Version "$version"
expect_field Architecture "$architecture"
expect_field Section utils
if [ -z "$(field Maintainer)" ]; then
  echo "FAIL: the package names no maintainer"
  exit 1
fi
# The first line of Description is the summary; an extended description follows.
description_lines=$(field Description | wc -l)
if [ -z "$(field Description | head -n 1)" ] || [ "$description_lines" -lt 2 ]; then
  echo "FAIL: the description lacks a summary or an extended text:"
  field Description
  exit 1
fi
dpkg-deb -I "$deb" >"$scratch/info"

# Every path in the package lies under /usr: nothing of the build folder or
# of an install prefix leaks into it.
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$scratch/contents"
if grep -v -e '^\./$' -e '^\./usr/' "$scratch/contents"; then
  echo "FAIL: the package holds the paths above, outside /usr"
  exit 1
fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
pages="whichimage"
if [ -x "$build_dir/hdiutil" ]; then
  if [ ! -x "$root/usr/bin/hdiutil" ]; then
    echo "FAIL: the build made hdiutil but the package has no usr/bin/hdiutil"
    exit 1
  fi
  pages="$pages hdiutil"
fi

# Manual pages are compressed, as Debian's policy asks, and are the pages
# in doc/, not stale copies.
for page in $pages; do
  packed="$root/usr/share/man/man1/$page.1.gz"
  if [ ! -f "$packed" ] || ! gzip -dc "$packed" | cmp -s - "$source_dir/doc/$page.1"; then
    echo "FAIL: usr/share/man/man1/$page.1.gz is missing or is not doc/$page.1 compressed"
    exit 1
  fi
done

# The completions, each where Debian's shell looks for packages' own.
for file in usr/share/bash-completion/completions/whichimage \
  usr/share/zsh/vendor-completions/_whichimage usr/share/fish/vendor_completions.d/whichimage.fish; do
  if [ ! -f "$root/$file" ]; then
    echo "FAIL: the package has no $file"
    exit 1
  fi
done

# The copyright file carries the licence in LICENSE, in Debian's
# machine-readable form; the changelog's latest entry is this version.
doc="$root/usr/share/doc/whichimage"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" >"$scratch/notice"
sed -n '/^License: Expat$/,$p' "$doc/copyright" | tail -n +2 | sed -e 's/^ //' -e 's/^\.$//' \
  >"$scratch/packaged-notice"
if ! head -n 1 "$doc/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  ! cmp -s "$scratch/notice" "$scratch/packaged-notice"; then
  echo "FAIL: usr/share/doc/whichimage/copyright is not LICENSE in Debian's copyright format:"
  cat "$doc/copyright"
  exit 1
fi
gzip -dc "$doc/changelog.gz" >"$scratch/changelog"
latest=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
if [ "$latest" != "$version" ]; then
  echo "FAIL: the changelog's latest entry is $latest, the package is $version:" \
    "add an entry to cmake/debian/changelog"
  exit 1
fi

# A dynamically linked program must make the package depend on the C
# library's package, which dpkg-shlibdeps names; statically linked ones need
# nothing, so the field may be absent.
for program in "$root"/usr/bin/*; do
  if file -L "$program" | grep -q 'dynamically linked' && ! field Depends | grep -q 'libc6'; then
    echo "FAIL: ${program#"$root"} is dynamically linked but the package does not depend on libc6:"
    cat "$scratch/info"
    exit 1
  fi
done

# Debugging information stays in the build folder; lintian would also say
# so, but it may not be installed.
for program in "$root"/usr/bin/*; do
  if ! file -L "$program" | grep -q ', stripped'; then
    echo "FAIL: ${program#"$root"} is not stripped: $(file -L "$program")"
    exit 1
  fi
done

# The statically linked tool ships the lintian override that says why.
if file -L "$root/usr/bin/whichimage" | grep -q 'statically linked' &&
  ! grep -qx 'whichimage: statically-linked-binary \[usr/bin/whichimage\]' \
    "$root/usr/share/lintian/overrides/whichimage" 2>/dev/null; then
  echo "FAIL: usr/bin/whichimage is statically linked but the package does not override" \
    "lintian's statically-linked-binary for it"
  exit 1
fi

# What Debian's own checker says: no error and no warning beyond what the
# package overrides. Its informational tags are left to judgement.
if command -v lintian >/dev/null 2>&1; then
  if ! lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>&1; then
    echo "FAIL: lintian reports errors or warnings on the package:"
    cat "$scratch/lintian"
    exit 1
  fi
  echo "lintian: no error, no warning"
else
  echo "lintian is not installed (scripts/install-deps says what it left out and why):" \
    "the package was not checked with it"
fi

check_installed_tool "$root/usr/bin" "$source_dir" "$scratch"
echo "PASS"
