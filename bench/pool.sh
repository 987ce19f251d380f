#!/bin/sh
# Builds bench/pool.cpp against the package's pool (src/host) and runs it:
# the wake-up time of an idle helper, from which the package's choice of
# running small stages on the calling thread alone follows.
set -eu
cd "$(dirname "$0")/.."
rcpp=$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')
g++ -O2 -std=c++17 -pthread -Isrc $(R CMD config --cppflags) -I"$rcpp" \
  -o build/pool bench/pool.cpp src/host/parallel.cpp src/host/interrupt.cpp \
  src/host/blas_threads.cpp $(R CMD config --ldflags)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
build/pool
