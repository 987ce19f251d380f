#!/bin/sh
# The benchmark cases with R's reference BLAS and with OpenBLAS, the latter
# at its default thread count and at one thread, side by side. OpenBLAS is
# loaded for the benchmark processes only, through the library search path;
# the system's BLAS stays as it is. Run from anywhere: sh bench/blas.sh
#
# Debian's OpenBLAS (libopenblas0-pthread) is installed when missing (as
# root); installing it makes it the system BLAS, so the alternatives for
# libblas.so.3 and liblapack.so.3 are set back to what they were at once.
set -eu
cd "$(dirname "$0")/.."
export R_LIBS="$PWD/build/lib"

arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo "$(uname -m)-linux-gnu")
openblas="/usr/lib/$arch/openblas-pthread"

current_alternative() {
  update-alternatives --query "$1" 2>/dev/null | sed -n 's/^Value: //p'
}

if [ ! -f "$openblas/libblas.so.3" ] || [ ! -f "$openblas/liblapack.so.3" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "OpenBLAS is not installed. As root, run: apt-get install --no-install-recommends libopenblas0-pthread" >&2
    exit 1
  fi
  blas_before=$(current_alternative "libblas.so.3-$arch")
  lapack_before=$(current_alternative "liblapack.so.3-$arch")
  echo "Installing libopenblas0-pthread from Debian's archive..." >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    libopenblas0-pthread >/dev/null
  [ -n "$blas_before" ] && update-alternatives --set "libblas.so.3-$arch" "$blas_before" >/dev/null
  [ -n "$lapack_before" ] && update-alternatives --set "liblapack.so.3-$arch" "$lapack_before" >/dev/null
fi

make -s install bench/floor

# R's start-up script puts its own library directories ahead of
# LD_LIBRARY_PATH, and reads R_LD_LIBRARY_PATH for them: the OpenBLAS
# directory goes first there.
r_lib_path="$openblas:$(R RHOME)/lib:/usr/lib/$arch"
reference_blas=$(current_alternative "libblas.so.3-$arch")
case "$reference_blas" in
  *openblas*) echo "note: the system BLAS is OpenBLAS ($reference_blas); the first column is not the reference BLAS" >&2 ;;
esac

# Passes over the three settings in turn (BLAS_PASSES, default 2): the
# machine's speed drifts from minute to minute, and settings timed in turn
# see the same machine. The best time of each case over the passes is kept.
passes=${BLAS_PASSES:-2}
rm -f build/blas-reference.rds build/blas-openblas-default.rds build/blas-openblas-1.rds
unset OPENBLAS_NUM_THREADS || true
pass=1
while [ "$pass" -le "$passes" ]; do
  echo "pass $pass of $passes"
  Rscript bench/blas.R run reference
  R_LD_LIBRARY_PATH="$r_lib_path" LD_LIBRARY_PATH="$openblas" \
    Rscript bench/blas.R run openblas-default
  R_LD_LIBRARY_PATH="$r_lib_path" LD_LIBRARY_PATH="$openblas" OPENBLAS_NUM_THREADS=1 \
    Rscript bench/blas.R run openblas-1
  pass=$((pass + 1))
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
Rscript bench/blas.R table reference openblas-default openblas-1
