#!/bin/sh
# Builds the package with AddressSanitizer and UndefinedBehaviorSanitizer
# (gcc) and runs the whole test suite under them. The build uses a copy of
# the sources (so no object of the normal build in src/ is linked in) and
# installs into build/sanitize/lib, apart from build/lib. Exits non-zero when
# the suite fails or a sanitizer reports anything; the log is
# build/sanitize/tests.log.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build/sanitize"

rm -rf "$out/pkg" "$out/lib"
mkdir -p "$out/pkg" "$out/lib"
cp -R DESCRIPTION NAMESPACE R src "$out/pkg/"
find "$out/pkg/src" \( -name '*.o' -o -name '*.so' -o -name '*.dll' \) -exec rm -f {} +

# Every compiler R may pick gets the sanitizers; -O1 keeps stack traces
# readable, and no UB check may recover, so the first report stops the run.
san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cat >"$out/Makevars" <<MAKEVARS
CC = gcc $san
CXX = g++ -std=gnu++14 $san
CXX11 = g++ $san
CXX14 = g++ $san
CXX17 = g++ $san
CFLAGS = -g -O1
CXXFLAGS = -g -O1
CXX11FLAGS = -g -O1
CXX14FLAGS = -g -O1
CXX17FLAGS = -g -O1
MAKEVARS

echo "Building with ASan and UBSan into build/sanitize/lib ..." >&2
# R itself is not instrumented, so the installed library is not loaded by
# R CMD INSTALL (it would need the ASan runtime preloaded); the tests load it.
R_MAKEVARS_USER="$out/Makevars" R CMD INSTALL --no-docs --no-multiarch \
  --no-test-load --library="$out/lib" "$out/pkg" >"$out/install.log" 2>&1 || {
  cat "$out/install.log" >&2
  exit 1
}
so="$out/lib/quintarel/libs/quintarel.so"
if ! nm -D "$so" | grep -q '__asan_report' || ! nm -D "$so" | grep -q '__ubsan_handle'; then
  echo "$so is not instrumented" >&2
  exit 1
fi

libasan=$(gcc -print-file-name=libasan.so)
echo "Running the tests with LD_PRELOAD=$libasan ..." >&2
status=0
# R leaks on purpose (memory it keeps until exit), so leak detection is off.
# A failed allocation must come back as NULL, as it does without the
# sanitizer, for R to turn it into its error (the tests ask for results too
# large for memory and expect that error).
LD_PRELOAD="$libasan" \
ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=0:allocator_may_return_null=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
R_LIBS="$out/lib" Rscript tools/run-tests.R >"$out/tests.log" 2>&1 || status=$?
tail -n 3 "$out/tests.log"

if grep -E -q 'ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer' "$out/tests.log"; then
  grep -E -A 30 'ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer' "$out/tests.log" | head -n 60 >&2
  echo "sanitizer report: see $out/tests.log" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "the test suite failed under the sanitizers (exit $status): see $out/tests.log" >&2
  exit "$status"
fi
echo "sanitizers: no report from the test suite" >&2

# Leaks of the calls that end by a non-local exit: the session of
# tools/valgrind.R repeats them, this time with leak detection on. Only R's
# own process counts; the helper programs of R's start-up script (sed, perl)
# leak at exit and are reported separately.
echo "Running tools/valgrind.R with leak detection ..." >&2
LD_PRELOAD="$libasan" \
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:allocator_may_return_null=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
R_LIBS="$out/lib" R --vanilla -q -f tools/valgrind.R >"$out/leaks.log" 2>&1 || {
  tail -n 40 "$out/leaks.log" >&2
  exit 1
}
pid=$(sed -n 's/.*valgrind session done (process \([0-9]*\)).*/\1/p' "$out/leaks.log")
[ -n "$pid" ] || { echo "the session did not finish: see $out/leaks.log" >&2; exit 1; }
if grep -q "==$pid==ERROR: LeakSanitizer" "$out/leaks.log"; then
  sed -n "/==$pid==ERROR: LeakSanitizer/,/^SUMMARY:/p" "$out/leaks.log" | head -n 80 >&2
  echo "leak in R's process: see $out/leaks.log" >&2
  exit 1
fi
echo "sanitizers: no leak in R's process" >&2
