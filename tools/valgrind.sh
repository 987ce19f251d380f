#!/bin/sh
# Runs tools/valgrind.R under valgrind memcheck against the normal build in
# build/lib and checks its log (build/valgrind.log): no invalid read or write
# anywhere, and no error or definitely lost block whose stack passes through
# the package's library. R's own leaks at exit are not the package's.
set -eu
cd "$(dirname "$0")/.."
log=build/valgrind.log
mkdir -p build
R_LIBS="$(pwd)/build/lib" R --vanilla -q \
  -d "valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,possible --num-callers=40 --log-file=$log" \
  -f tools/valgrind.R >build/valgrind.out 2>&1 || {
  cat build/valgrind.out >&2
  exit 1
}
grep -q "valgrind session done" build/valgrind.out

# One block per record: records are separated by lines holding only "==pid==".
Rscript - "$log" <<'RSCRIPT'
lines <- readLines(commandArgs(TRUE)[1])
body <- sub("^==[0-9]+== ?", "", lines)
record <- cumsum(body == "")
blocks <- split(body, record)
heads <- vapply(blocks, function(b) { b <- b[nzchar(b)]; if (length(b)) b[1] else "" }, "")
ours <- vapply(blocks, function(b) any(grepl("quintarel\\.so", b)), TRUE)
invalid <- grepl("^Invalid (read|write)", heads)
errors <- grepl("^(Invalid|Conditional jump|Use of uninitialised|Syscall param|Mismatched|Source and destination)", heads)
definite <- grepl("definitely lost in loss record", heads)
possible <- grepl("possibly lost in loss record", heads)
summary_line <- grep("ERROR SUMMARY", body, value = TRUE)
leak_line <- grep("definitely lost:", body, value = TRUE)
cat(sprintf("valgrind: %s\n", summary_line[length(summary_line)]))
cat(sprintf("valgrind: %s (whole R session)\n", if (length(leak_line)) leak_line[1] else "definitely lost: 0 bytes"))
cat(sprintf("valgrind: invalid reads/writes: %d; errors through quintarel.so: %d; definitely lost records through quintarel.so: %d; possibly lost records: %d (through quintarel.so: %d)\n",
            sum(invalid), sum(errors & ours), sum(definite & ours), sum(possible), sum(possible & ours)))
bad <- invalid | (errors & ours) | (definite & ours)
if (any(bad)) {
  for (b in blocks[bad]) cat(b[nzchar(b)], sep = "\n")
  quit(status = 1)
}
RSCRIPT
