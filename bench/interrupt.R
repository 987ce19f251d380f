# How soon a long call returns to the prompt after SIGINT (Ctrl-C), by kind
# of call and order p: seconds from the signal until the child process
# reports R's interrupt condition, each call interrupted some seconds after it
# started (BENCH_AFTER seconds: 5, inside the decompositions of the larger
# calls), on BENCH_THREADS threads (2 by default). Each call lasts longer
# than that wait (7 s or more on 2 threads of a 15-core machine);
# `interrupted` counts the rounds in which the signal found it running, as
# a call that finished first measures nothing.
# Rscript bench/interrupt.R  (after `make install`)
source(file.path("bench", "common.R"))
source(file.path("tests", "testthat", "helper-interrupt.R"))
options(width = 200)
threads <- as.integer(threads)
data <- function(n, p) sprintf("x <- matrix(rnorm(%d * %d), %d); y <- x[, 1] + rnorm(%d)", n, p, n, n)
cases <- data.frame(
  name = c("full", "full", "full", "full", "n_comps = 3", "n_comps = 3",
           "order = TRUE", "online = FALSE", "roll_pcr()", "roll_pcr()"),
  p = c(100, 300, 600, 1000, 300, 600, 300, 300, 100, 300),
  setup = c(data(20000, 100), data(3000, 300), data(400, 600), data(60, 1000),
            data(12000, 300), data(2000, 600), data(3000, 300), data(3000, 300),
            data(50000, 100), data(3000, 300)),
  call = c("quintarel(x, 250L)", "quintarel(x, 250L)", "quintarel(x, 100L)",
           "quintarel(x, 20L)", "quintarel(x, 250L, n_comps = 3L)",
           "quintarel(x, 600L, n_comps = 3L)",
           "quintarel(x, 250L, order = TRUE)",
           "quintarel(x, 250L, online = FALSE)",
           "roll_pcr(x, y, 250L, n_comps = 3L)",
           "roll_pcr(x, y, 250L, n_comps = 3L)"),
  stringsAsFactors = FALSE)
after <- as.numeric(bench_env("BENCH_AFTER", "5"))
rounds <- bench_rounds(3)
runs <- lapply(seq_len(rounds), function(r) interrupt_cases(cases, after = after, threads = threads))
latency <- do.call(cbind, lapply(runs, `[[`, "latency"))
got <- cases[c("name", "p", "call")]
got$interrupted <- rowSums(do.call(cbind, lapply(runs, function(r) r$ended == "interrupted")))
got$same_after <- rowSums(do.call(cbind, lapply(runs, `[[`, "same_after")))
got$median_s <- apply(latency, 1, median)
got$max_s <- apply(latency, 1, max)
cat(sprintf("Seconds from SIGINT to R's interrupt condition, %d threads, %d rounds, signal %g s into each call\n",
            threads, rounds, after))
print(got, row.names = FALSE, digits = 3)
