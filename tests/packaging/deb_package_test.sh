#!/bin/sh
# `cpack -G DEB` in the build folder makes a package with the right metadata,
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
if [ ! -f "$root/usr/share/man/man1/whichimage.1" ]; then
  echo "FAIL: the package has no usr/share/man/man1/whichimage.1"
  exit 1
fi

if [ -x "$build_dir/hdiutil" ] && [ ! -x "$root/usr/bin/hdiutil" ]; then
  echo "FAIL: the build made hdiutil but the package has no usr/bin/hdiutil"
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

check_installed_tool "$root/usr/bin" "$source_dir" "$scratch"
echo "PASS"
