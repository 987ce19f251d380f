#!/bin/sh
# Installs the package from this checkout into build/lib (R_LIBS is set by the
# callers), leaving the system library alone. Compiled objects stay in src/,
# so only changed sources are recompiled.
set -eu
cd "$(dirname "$0")/.."
mkdir -p build/lib
# R's make knows nothing of headers: when one has changed since the last
# build, every object is rebuilt rather than risk mixing old and new layouts.
if [ -f src/quintarel.so ] && [ -n "$(find src -name '*.h' -newer src/quintarel.so)" ]; then
  find src -name '*.o' -exec rm -f {} +; rm -f src/quintarel.so
fi
R CMD INSTALL --no-docs --no-multiarch --library=build/lib . >build/install.log 2>&1 || {
  cat build/install.log >&2
  exit 1
}
