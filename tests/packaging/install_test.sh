#!/bin/sh
# `cmake --install` into a fresh prefix gives a working tool, its manual
# page where man looks for it and the completions where the shells look. Usage: install_test.sh BUILD_DIR SOURCE_DIR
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

for file in bin/whichimage share/man/man1/whichimage.1 share/doc/whichimage/LICENSE \
  share/bash-completion/completions/whichimage share/zsh/site-functions/_whichimage \
  share/fish/vendor_completions.d/whichimage.fish; do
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
# Where the build made the Linux hdiutil, it is installed beside the tool,
# with its manual page.
pages="whichimage"
if [ -x "$build_dir/hdiutil" ]; then
  if [ ! -x "$prefix/bin/hdiutil" ]; then
    echo "FAIL: the build made hdiutil but bin/hdiutil is not installed"
    exit 1
  fi
  pages="$pages hdiutil"
fi
for page in $pages; do
  if ! cmp -s "$source_dir/doc/$page.1" "$prefix/share/man/man1/$page.1"; then
    echo "FAIL: share/man/man1/$page.1 is missing or differs from doc/$page.1"
    exit 1
  fi
done
if ! cmp -s "$source_dir/LICENSE" "$prefix/share/doc/whichimage/LICENSE"; then
  echo "FAIL: the installed LICENSE differs from the repository's"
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

# `cmake --install --strip`, as docs/PACKAGING.md tells, leaves the debugging
# information behind. Only file's description of ELF says "stripped".
if command -v file >/dev/null 2>&1 && file -L "$prefix/bin/whichimage" | grep -q ELF; then
  if ! cmake --install "$build_dir" --strip --prefix "$scratch/stripped" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    echo "FAIL: cmake --install --strip failed"
    exit 1
  fi
  for program in "$scratch/stripped/bin"/*; do
    if ! file -L "$program" | grep -q ', stripped'; then
      echo "FAIL: cmake --install --strip left ${program#"$scratch/stripped/"} unstripped"
      exit 1
    fi
  done
fi
echo "PASS"
