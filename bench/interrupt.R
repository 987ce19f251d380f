# How soon a long call returns to the prompt after SIGINT (Ctrl-C), by kind
# of call and order p: seconds from the signal until the child process
# reports R's interrupt condition, each call interrupted some seconds after it
# started (BENCH_AFTER seconds: 5, inside the decompositions of the larger
# calls), on BENCH_THREADS threads (2 by default).
# Rscript bench/interrupt.R  (with R_LIBS pointing at the installed package)
source(file.path("tests", "testthat", "helper-interrupt.R"))
threads <- as.integer(Sys.getenv("BENCH_THREADS", "2"))
data <- function(n, p) sprintf("x <- matrix(rnorm(%d * %d), %d); y <- x[, 1] + rnorm(%d)", n, p, n, n)
cases <- data.frame(
  name = c("full", "full", "full", "full", "n_comps = 3", "n_comps = 3",
           "order = TRUE", "online = FALSE", "roll_pcr()", "roll_pcr()"),
  p = c(100, 300, 600, 1000, 300, 600, 300, 300, 100, 300),
  setup = c(data(20000, 100), data(3000, 300), data(400, 600), data(60, 1000),
            data(1500, 300), data(400, 600), data(3000, 300), data(3000, 300),
            data(20000, 100), data(3000, 300)),
  call = c("quintarel(x, 250L)", "quintarel(x, 250L)", "quintarel(x, 100L)",
           "quintarel(x, 20L)", "quintarel(x, 250L, n_comps = 3L)",
           "quintarel(x, 100L, n_comps = 3L)",
           "quintarel(x, 250L, order = TRUE)",
           "quintarel(x, 250L, online = FALSE)",
           "roll_pcr(x, y, 250L, n_comps = 3L)",
           "roll_pcr(x, y, 250L, n_comps = 3L)"),
  stringsAsFactors = FALSE)
after <- as.numeric(Sys.getenv("BENCH_AFTER", "5"))
rounds <- as.integer(Sys.getenv("BENCH_ROUNDS", "3"))
runs <- lapply(seq_len(rounds), function(r) interrupt_cases(cases, after = after, threads = threads)$latency)
got <- cases[c("name", "p", "call")]
got$median_s <- apply(do.call(cbind, runs), 1, median)
got$max_s <- apply(do.call(cbind, runs), 1, max)
cat(sprintf("Seconds from SIGINT to R's interrupt condition, %d threads, %d rounds\n", threads, rounds))
print(got, row.names = FALSE, digits = 3)
