#!/bin/sh
# scripts/install-deps leaves what is installed as it was: it installs a
# missing package only when apt's simulation shows that doing so upgrades and
# removes nothing, and names what it leaves out and why. apt-get, dpkg-query
# and id are stand-ins here that play a Debian machine and record every
# apt-get run; nothing is installed.
# Usage: install_deps_test.sh SOURCE_DIR
set -eu
source_dir=$1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin" "$scratch/simulations"

# dpkg-query: every package is installed but those in $STUB_MISSING.
cat >"$scratch/bin/dpkg-query" <<'EOF'
#!/bin/sh
for package; do :; done
case " $STUB_MISSING " in
  *" $package "*) exit 1 ;;
esac
printf 'install ok installed'
EOF
# apt-get: records its arguments; a simulation prints the lines in
# simulations/PACKAGE for each package named, and fails for a package
# without such a file, as apt does for an unknown one. Packages may do
# together what neither does alone (both need a newer version of one
# library): simulations/A,B,... (a comma is in no package's name) holds what
# installing all of them at once adds, printed when every one is named.
# While the file lock-held holds a number, that many runs that need apt's
# lock (all but a simulation) fail as apt does when another apt holds it;
# "always", every one.
cat >"$scratch/bin/apt-get" <<'EOF'
#!/bin/sh
if [ "$1" != -s ] && [ -s "$STUB_DIR/lock-held" ]; then
  held=$(cat "$STUB_DIR/lock-held")
  if [ "$held" = always ] || [ "$held" -gt 0 ]; then
    [ "$held" = always ] || echo $((held - 1)) >"$STUB_DIR/lock-held"
    echo "lock held: apt-get $*" >>"$STUB_DIR/apt-get.log"
    # apt speaks the user's language unless told otherwise.
    if [ "${LC_ALL:-}" != C ]; then
      echo "E: Sperre /var/lib/dpkg/lock-frontend konnte nicht erlangt werden. Sie wird von Prozess 4242 (unattended-upgr) gehalten."
      exit 100
    fi
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)"
    echo "N: Be aware that removing the lock file is not a solution and may break your system."
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?"
    exit 100
  fi
fi
echo "apt-get $*" >>"$STUB_DIR/apt-get.log"
[ "$1" = -s ] || exit 0
named=" "
for word; do
  case "$word" in
    -* | install) ;;
    *)
      if [ ! -f "$STUB_DIR/simulations/$word" ]; then
        echo "E: Unable to locate package $word"
        exit 100
      fi
      cat "$STUB_DIR/simulations/$word"
      named="$named$word "
      ;;
  esac
done
for joint in "$STUB_DIR"/simulations/*,*; do
  [ -f "$joint" ] || continue
  packages=$(basename "$joint" | tr , ' ')
  for package in $packages; do
    case "$named" in
      *" $package "*) ;;
      *) continue 2 ;;
    esac
  done
  cat "$joint"
done
EOF
printf '#!/bin/sh\necho 0\n' >"$scratch/bin/id"
# What the test group also unpacks rather than installs (fish, fuse2fs,
# Debian's kernel) is the machine's business, not this test's: fish and
# fuse2fs are there, and apt knows no kernel, so that a clone without
# .cache/ asks apt for nothing more than a machine with it.
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/fish"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/fuse2fs"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/apt-cache"
chmod +x "$scratch/bin"/*

failures=0
# check NAME MISSING EXPECTED_INSTALL STDERR_PATTERN...
# EXPECTED_INSTALL is the package list of the one real install, or "none".
check() {
  name=$1
  missing=$2
  expected=$3
  shift 3
  rm -f "$scratch/apt-get.log"
  [ "${keep_cache:-}" = yes ] || rm -f "$scratch/left-out"
  status=0
  # A user's own language, which apt would answer in.
  LANG=de_DE.UTF-8 PATH="$scratch/bin:$PATH" STUB_DIR="$scratch" STUB_MISSING="$missing" \
    WHICHIMAGE_DEPS_CHECKED="" WHICHIMAGE_DEPS_CACHE="$scratch/left-out" \
    WHICHIMAGE_APT_LOCK_WAIT="${lock_wait:-600}" \
    sh "$source_dir/scripts/install-deps" test \
    >"$scratch/out" 2>"$scratch/err" || status=$?
  installs=$(grep '^apt-get install' "$scratch/apt-get.log" 2>/dev/null |
    sed 's/.* --no-remove//' || true)
  problem=""
  [ "$status" -eq 0 ] || problem="status $status"
  if [ "$expected" = none ]; then
    [ -z "$installs" ] || problem="$problem; installed$installs"
  else
    [ "$installs" = " $expected" ] || problem="$problem; installed '$installs', expected ' $expected'"
    grep '^apt-get install' "$scratch/apt-get.log" | grep -q -- '--no-remove' ||
      problem="$problem; installed without --no-remove"
  fi
  for pattern; do
    grep -q -- "$pattern" "$scratch/err" || problem="$problem; no line matching '$pattern'"
  done
  if [ -n "$problem" ]; then
    echo "FAIL: $name:$problem"
    echo "standard error:"
    cat "$scratch/err"
    echo "apt-get runs:"
    cat "$scratch/apt-get.log" 2>/dev/null || true
    failures=$((failures + 1))
  fi
}

# ruby alone is harmless; lintian would upgrade perl; libc++
# 14 would remove libc++ 19, as on a machine that has it.
printf '%s\n' 'Inst ruby (1:3.1 Debian:12 [amd64])' 'Inst libruby (1:3.1 Debian:12 [amd64]) []' \
  >"$scratch/simulations/ruby"
printf '%s\n' 'Inst perl-base [5.36.0-7+deb12u1] (5.36.0-7+deb12u3 Debian-Security:12 [amd64])' \
  'Inst perl (5.36.0-7+deb12u3 Debian-Security:12 [amd64])' \
  'Inst lintian (2.116.3 Debian:12 [all])' >"$scratch/simulations/lintian"
printf '%s\n' 'Remv libc++-19-dev [1:19.1.7-3]' 'Remv libc++abi-19-dev [1:19.1.7-3]' \
  'Inst libc++-14-dev (1:14.0.6-12 Debian:12 [amd64])' >"$scratch/simulations/libc++-14-dev"
check "only the harmless package is installed" "lintian ruby libc++-14-dev" "ruby" \
  '^install-deps: left out lintian: installing it would upgrade perl-base;' \
  '^install-deps: left out libc++-14-dev: installing it would remove libc++-19-dev libc++abi-19-dev;' \
  '^install-deps: installing ruby$'

# Asked again with nothing changed, it says the same without asking apt.
keep_cache=yes
check "left out again, from what it noted" "lintian libc++-14-dev" none \
  '^install-deps: left out lintian: installing it would upgrade perl-base;' \
  '^install-deps: left out libc++-14-dev: installing it would remove libc++-19-dev'
if grep -q -- ' -s ' "$scratch/apt-get.log" 2>/dev/null; then
  echo "FAIL: apt was asked again about what it had left out:"
  cat "$scratch/apt-get.log"
  failures=$((failures + 1))
fi
keep_cache=""

check "nothing missing, apt is not asked" "" none
if [ -s "$scratch/apt-get.log" ]; then
  echo "FAIL: nothing was missing, yet apt-get ran:"
  cat "$scratch/apt-get.log"
  failures=$((failures + 1))
fi

check "a package apt does not know is left out" "valgrind ruby" "ruby" \
  '^install-deps: left out valgrind: apt cannot install it (E: Unable to locate package valgrind)'

check "everything left out, nothing installed" "lintian" none '^install-deps: left out lintian:'

# zsh and bash-completion are each harmless alone, but together they need a
# newer libc6 (as two packages may each depend on a version of a library that
# the other's dependencies raise): installing them together would upgrade it,
# so neither is installed.
printf '%s\n' 'Inst zsh (5.9-4+b2 Debian:12 [amd64])' >"$scratch/simulations/zsh"
printf '%s\n' 'Inst bash-completion (1:2.11-6 Debian:12 [all])' >"$scratch/simulations/bash-completion"
printf '%s\n' 'Inst libc6 [2.36-9+deb12u4] (2.36-9+deb12u9 Debian:12 [amd64])' \
  >"$scratch/simulations/zsh,bash-completion"
check "harmless alone, an upgrade together: both left out" "zsh bash-completion" none \
  '^install-deps: left out zsh bash-completion: installing them together would upgrade libc6;'

# Another apt (the daily job of a fresh machine) holds the lock for two
# tries: it waits, says what holds the lock, then installs.
echo 2 >"$scratch/lock-held"
check "the lock held a while: waited for, then installed" "ruby" "ruby" \
  "^install-deps: waiting up to 600s for apt's lock: process 4242 (unattended-upgr) holds /var/lib/dpkg/lock-frontend$" \
  '^install-deps: installing ruby$'
# Held beyond the wait: the package is left out, saying what holds the lock,
# and the run goes on without it.
echo always >"$scratch/lock-held"
lock_wait=1
check "the lock held beyond the wait: left out, its holder named" "ruby" none \
  "^install-deps: left out ruby: apt's lock is still held after 1s: process 4242 (unattended-upgr) holds /var/lib/dpkg/lock-frontend;"
lock_wait=""
rm -f "$scratch/lock-held"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
