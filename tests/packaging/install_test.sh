#!/bin/sh
# `cmake --install` into a fresh prefix gives a working tool and its manual
# page where man looks for it. Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build_dir=$1
source_dir=$2
. "$source_dir/tests/packaging/installed_tool.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

if ! cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "FAIL: cmake --install failed"
  exit 1
fi

for file in bin/whichimage share/man/man1/whichimage.1; do
  if [ ! -f "$prefix/$file" ]; then
    echo "FAIL: $file is not installed; installed were:"
    (cd "$prefix" && find . -type f)
    exit 1
  fi
done
if [ ! -x "$prefix/bin/whichimage" ]; then
  echo "FAIL: bin/whichimage is not executable"
  exit 1
fi
# Where the build made the Linux hdiutil, it is installed beside the tool.
if [ -x "$build_dir/hdiutil" ] && [ ! -x "$prefix/bin/hdiutil" ]; then
  echo "FAIL: the build made hdiutil but bin/hdiutil is not installed"
  exit 1
fi
if ! cmp -s "$source_dir/doc/whichimage.1" "$prefix/share/man/man1/whichimage.1"; then
  echo "FAIL: the installed manual page differs from doc/whichimage.1"
  exit 1
fi
# man finds the page through the prefix's manual tree, as it would under
# /usr/local once the prefix's bin is on PATH.
if command -v man >/dev/null 2>&1; then
  found=$(man -M "$prefix/share/man" -w whichimage 2>/dev/null || true)
  if [ "$found" != "$prefix/share/man/man1/whichimage.1" ]; then
    echo "FAIL: man -M $prefix/share/man -w whichimage gave '$found'"
    exit 1
  fi
fi

check_installed_tool "$prefix/bin" "$source_dir" "$scratch"
echo "PASS"
