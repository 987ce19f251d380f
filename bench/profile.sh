#!/bin/sh
# Shows where the time of one package call goes: runs the call under
# `perf record` (all threads, the worker threads included) or, without a
# working perf, under valgrind's callgrind at a smaller size, and prints the
# top functions.
#
# Usage (from the top of the checkout, after `make install`):
#   sh bench/profile.sh [quintarel|roll_pcr|roll_cov] [N] [P] [WIDTH] [ORDER] [TOP]
# Defaults: quintarel 20000 10 250 FALSE 25. PROFILE_TOOL=callgrind skips perf.
set -eu
cd "$(dirname "$0")/.."

fun=${1:-quintarel}
n=${2:-20000}
p=${3:-10}
width=${4:-250}
order=${5:-FALSE}
top=${6:-25}
threads=${BENCH_THREADS:-2}

case $fun in
  quintarel) call="quintarel(x, $width, order = $order)" ;;
  roll_pcr) call="roll_pcr(x, y, $width)" ;;
  roll_cov) call="roll_cov(x, $width)" ;;
  *) echo "unknown function: $fun" >&2; exit 2 ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# The call is repeated so that it outweighs loading R and making the data;
# the samples of those show up as R's own functions and rnorm.
write_script() {
  cat >"$tmp/call.R" <<EOF
.libPaths(c("build/lib", .libPaths()))
suppressPackageStartupMessages(library(quintarel))
set.seed(1)
x <- matrix(rnorm($1 * $p), $1, $p)
y <- drop(x %*% rnorm($p)) + rnorm($1)
invisible($call)
for (r in seq_len($2)) invisible($call)
EOF
}

export RCPP_PARALLEL_NUM_THREADS="$threads" R_LIBS="$PWD/build/lib"

if [ "${PROFILE_TOOL:-perf}" = perf ] && command -v perf >/dev/null 2>&1 &&
   perf record -q -o "$tmp/probe.data" -- true >/dev/null 2>&1; then
  write_script "$n" 5
  echo "perf: $fun n=$n p=$p width=$width order=$order, 6 calls, $threads threads"
  perf record -q -F 999 -o "$tmp/perf.data" -- Rscript "$tmp/call.R" >/dev/null 2>&1
  report() {
    perf report -i "$tmp/perf.data" --stdio --no-children --sort "$1" \
      2>/dev/null | grep -v '^#' | grep -v '^$' | sed 's/[ -]*$//' | head -n "$2"
  }
  echo "== by library"
  report dso 8
  echo "== by function"
  report dso,symbol "$top"
elif command -v valgrind >/dev/null 2>&1; then
  # callgrind runs some fifty times slower: a tenth of the rows, one call.
  # Only the parallel stages are counted (the workers' call operators and
  # what they call), or loading R would dominate at this size.
  small=$((n / 10 > width + 100 ? n / 10 : width + 100))
  write_script "$small" 1
  echo "callgrind: $fun n=$small p=$p width=$width order=$order, 2 calls"
  valgrind --tool=callgrind --trace-children=yes \
    --toggle-collect='quintarel::*::operator()*' \
    --callgrind-out-file="$tmp/callgrind.%p" Rscript "$tmp/call.R" \
    >/dev/null 2>&1
  # The last process started is R itself (Rscript starts it through a shell).
  out=$(ls -t "$tmp"/callgrind.* | head -n 1)
  callgrind_annotate "$out" 2>/dev/null | sed -n '/^Ir/,$p' | head -n "$top"
else
  echo "neither perf nor valgrind is installed (see tools/setup.sh)" >&2
  exit 1
fi
