# shellcheck shell=sh
# Sourced by the packaging tests that build from the tracked files: each
# function ends the test as skipped (77), saying why, when what it needs is
# missing here.

# skip_unless_installed TOOL...
skip_unless_installed() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed (scripts/install-deps says what it left out and why)"
      exit 77
    fi
  done
}

# skip_unless_git_checkout SOURCE_DIR: outside a git checkout (an unpacked
# release tarball) the tracked files are unknown.
skip_unless_git_checkout() {
  if ! git -C "$1" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "skipped: $1 is not a git checkout, so its tracked files are unknown"
    exit 77
  fi
}
