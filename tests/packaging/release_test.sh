#!/bin/sh
# scripts/release makes the same tarball whenever, wherever and by whomever
# it is made, and whatever the Homebrew formula says; the tarball holds the
# tracked tree, and the tool builds and runs from it.
# Usage: release_test.sh SOURCE_DIR VERSION
# Exits with 77 (skipped) outside a git checkout, or where git or cmake is
# missing.
set -eu
source_dir=$1
version=$2

. "$source_dir/tests/packaging/skip_unless.sh"
skip_unless_installed git gzip cmake
skip_unless_git_checkout "$source_dir"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A clone of this checkout's commit, with the release script as it is now,
# so that the test may commit in it.
clone="$scratch/clone"
git clone -q --no-checkout "$source_dir" "$clone"
git -C "$clone" checkout -q "$(git -C "$source_dir" rev-parse HEAD)"
cp "$source_dir/scripts/release" "$clone/scripts/release"
git -C "$clone" -c user.name=test -c user.email=test commit -q --allow-empty -am "release script"

name="whichimage-$version"
"$clone/scripts/release" "$scratch/first" >"$scratch/first.out"
# Later, in another time zone, with another umask, after a commit that
# changes only the formula: the same bytes.
sleep 1
echo "# a checksum recorded" >>"$clone/packaging/homebrew/whichimage.rb"
GIT_COMMITTER_DATE="2001-02-03T04:05:06Z" git -C "$clone" -c user.name=other -c user.email=other \
  commit -q -am "formula"
(umask 077 && TZ=Asia/Tokyo "$clone/scripts/release" "$scratch/second") >"$scratch/second.out"
if ! cmp "$scratch/first/$name.tar.gz" "$scratch/second/$name.tar.gz"; then
  echo "FAIL: two runs of scripts/release made different tarballs"
  exit 1
fi
if command -v sha256sum >/dev/null 2>&1; then
  sha256=$(sha256sum "$scratch/first/$name.tar.gz" | cut -d ' ' -f 1)
else
  sha256=$(shasum -a 256 "$scratch/first/$name.tar.gz" | cut -d ' ' -f 1)
fi
if ! grep -qx "$sha256  $scratch/first/$name.tar.gz" "$scratch/first.out"; then
  echo "FAIL: scripts/release printed, instead of the tarball's SHA-256 ($sha256):"
  cat "$scratch/first.out"
  exit 1
fi

# Every tracked file but the formula, under whichimage-VERSION/.
git -C "$clone" ls-files | grep -vx 'packaging/homebrew/whichimage.rb' | sort >"$scratch/tracked"
gzip -dc "$scratch/first/$name.tar.gz" | tar -tf - | grep -v '/$' |
  sed "s|^$name/||" | sort >"$scratch/archived"
if ! cmp -s "$scratch/tracked" "$scratch/archived"; then
  echo "FAIL: the tarball's files are not the tracked ones (< tracked, > archived):"
  diff "$scratch/tracked" "$scratch/archived" || true
  exit 1
fi

# The tool alone, unoptimised for speed, from the unpacked tarball; it then
# answers on the tests' fixture like an installed one.
gzip -dc "$scratch/first/$name.tar.gz" | (cd "$scratch" && tar -xf -)
unpacked="$scratch/$name"
if ! { cmake -S "$unpacked" -B "$scratch/build" -DWHICHIMAGE_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug &&
  cmake --build "$scratch/build" --target whichimage -j 2; } >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log"
  echo "FAIL: the tool does not build from the tarball"
  exit 1
fi
. "$unpacked/tests/packaging/installed_tool.sh"
check_installed_tool "$scratch/build" "$unpacked" "$scratch"
echo "PASS"
