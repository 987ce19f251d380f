#!/bin/sh
# R CMD build + R CMD check --as-cran on the tarball, both in build/check, so
# that the checkout itself is never touched. Exits non-zero when the check
# ends with an ERROR or a WARNING (NOTEs are reported, see DEVELOPING.md).
# Arguments are passed on to R CMD check (CI gives --no-tests, as it runs
# the tests with make test right after).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build/check"
rm -rf "$out"
mkdir -p "$out"
cd "$out"

# The checks that need the internet (CRAN incoming feasibility, the time
# server that vouches for the system clock) cannot run offline; file
# timestamps are still checked, against the system clock.
export _R_CHECK_CRAN_INCOMING_=false
export _R_CHECK_CRAN_INCOMING_REMOTE_=false
export _R_CHECK_SYSTEM_CLOCK_=false

R CMD build --no-build-vignettes "$root" >build.log 2>&1 || {
  cat build.log >&2
  exit 1
}
tarball=$(ls quintarel_*.tar.gz)
echo "check: built $out/$tarball"

status=0
# R's default flags compile with -g, so the installed library carries debug
# information and the size check gives a NOTE (see DEVELOPING.md). It is not
# stripped here: the compiled-code check needs the library's symbols.
R CMD check --as-cran --no-manual "$@" "$tarball" || status=$?
log=quintarel.Rcheck/00check.log
if [ ! -f "$log" ]; then
  echo "check: no check log was written" >&2
  exit 1
fi
result=$(grep '^Status:' "$log" || true)
echo "check: $result (log: $out/$log)"
if [ "$status" -ne 0 ] || echo "$result" | grep -Eq 'ERROR|WARNING'; then
  exit 1
fi
