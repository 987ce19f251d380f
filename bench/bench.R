# Times quintarel() and roll_pcr() against the floor (bench/floor: LAPACK's
# per-window eigen decomposition alone, in C++; the regression needs no other
# LAPACK call) and against the R loop a user would write
# today, and measures the peak memory of a call. Prints ratios; the targets
# are shown, not enforced. Run from the top of the checkout: `make bench`.
#
# BENCH_QUICK=1 runs small sizes only (for checking the script itself);
# BENCH_BASELINE_LIB adds another build's times beside the package's.
source(file.path("bench", "common.R"))
options(width = 250)
rounds <- bench_rounds(4)  # alternating rounds of floor and package runs
loop_limit <- 60     # seconds; an R loop that runs longer is stopped
floor_bin <- file.path("bench", "floor")
stopifnot(file.exists(floor_bin))

scale_n <- function(n) if (quick) max(n %/% 20, 1000) else n
# `responses`: columns of y. Several responses share one decomposition per
# window, so four must cost at most 1.5 times one.
timing_cases <- data.frame(
  fun    = c("quintarel", "quintarel", "quintarel", "quintarel",
             "roll_pcr", "roll_pcr", "roll_pcr", "roll_pcr"),
  n      = c(20000, 20000, 100000, 1000, 20000, 20000, 100000, 1000),
  p      = c(10, 10, 4, 100, 10, 10, 4, 100),
  width  = c(250, 250, 250, 500, 250, 250, 250, 500),
  order  = c(FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE, FALSE),
  responses = c(0, 0, 0, 0, 1, 4, 1, 1),
  target = c(1.3, NA, 1.5, 1.3, 1.5, NA, 1.5, 1.5),
  stringsAsFactors = FALSE
)
timing_cases$n <- vapply(timing_cases$n, scale_n, numeric(1))
if (quick) timing_cases$p[timing_cases$p == 100] <- 30

memory_cases <- unique(rbind(
  timing_cases[!timing_cases$order & timing_cases$responses <= 1,
               c("fun", "n", "p", "width")],
  data.frame(fun = rep(c("quintarel", "roll_pcr"), each = 2),
             n = rep(if (quick) c(50000, 600) else c(1e6, 2000), 2),
             p = rep(if (quick) c(4, 60) else c(4, 300), 2),
             width = rep(if (quick) c(250, 120) else c(250, 500), 2))
))

# --- The R loops ------------------------------------------------------------

# Eigen analysis window by window with cov.wt() and eigen(); with `order`,
# each window's vectors are matched greedily to the previous window's by
# largest absolute inner product and given its sign.
r_loop_eigen <- function(x, width, order = FALSE) {
  n <- nrow(x); p <- ncol(x)
  w <- rep(1, width) / width
  values <- matrix(NA_real_, n, p)
  vectors <- array(NA_real_, c(p, p, n))
  for (i in seq.int(width, length.out = max(n - width + 1, 0))) {
    s <- cov.wt(x[(i - width + 1):i, , drop = FALSE], wt = w)$cov
    e <- eigen(s, symmetric = TRUE)
    val <- e$values; vec <- e$vectors
    if (order && i > width) {
      sim <- crossprod(vectors[, , i - 1], vec)
      pick <- integer(p); a <- abs(sim)
      for (k in seq_len(p)) {
        at <- arrayInd(which.max(a), dim(a))
        pick[at[1]] <- at[2]
        a[at[1], ] <- -1; a[, at[2]] <- -1
      }
      vec <- vec[, pick, drop = FALSE]
      val <- val[pick]
      flip <- sim[cbind(seq_len(p), pick)] < 0
      vec[, flip] <- -vec[, flip]
    }
    values[i, ] <- val
    vectors[, , i] <- vec
  }
  list(values = values, vectors = vectors)
}

# Regression with all components, which is weighted least squares with an
# intercept: lm.wfit() window by window.
r_loop_pcr <- function(x, y, width) {
  n <- nrow(x); p <- ncol(x)
  w <- rep(1, width)
  coef <- matrix(NA_real_, n, p + 1)
  rsq <- rep(NA_real_, n)
  for (i in seq.int(width, length.out = max(n - width + 1, 0))) {
    rows <- (i - width + 1):i
    yy <- y[rows]
    fit <- lm.wfit(cbind(1, x[rows, , drop = FALSE]), yy, w)
    coef[i, ] <- fit$coefficients
    tss <- sum(w * (yy - sum(w * yy) / sum(w))^2)
    rsq[i] <- 1 - sum(w * fit$residuals^2) / tss
  }
  list(coefficients = coef, r.squared = rsq)
}

# Runs an R loop once, unless it takes longer than loop_limit seconds.
time_r_loop <- function(f) {
  setTimeLimit(elapsed = loop_limit, transient = TRUE)
  on.exit(setTimeLimit(elapsed = Inf))
  result <- NULL
  secs <- tryCatch(system.time(result <- f())[["elapsed"]],
                   error = function(e) {
                     if (!grepl("time limit", conditionMessage(e))) stop(e)
                     NA_real_
                   })
  list(secs = secs, result = result)
}

# Largest difference between package and R-loop numbers, relative to the
# largest magnitude; eigenvalues compared sorted, so that ordering across
# windows does not count.
rel_diff <- function(got, want) {
  if (any(is.na(got) != is.na(want))) return(Inf)
  ok <- !is.na(want)
  max(abs(got[ok] - want[ok])) / max(abs(want[ok]))
}
check_against_loop <- function(fun, fit, ref) {
  if (fun == "quintarel") {
    sorted <- function(v) t(apply(v, 1, sort, decreasing = TRUE, na.last = TRUE))
    rel_diff(sorted(unclass(fit$values)), sorted(ref$values))
  } else {
    max(rel_diff(unclass(fit$coefficients), ref$coefficients),
        rel_diff(drop(unclass(fit$r.squared)), ref$r.squared))
  }
}

# --- Timing -----------------------------------------------------------------

bench_header(sprintf("quintarel benchmark: %s threads (RCPP_PARALLEL_NUM_THREADS and floor), best of %d runs in %d alternating rounds; R loop run once%s",
                     threads, reps * rounds, rounds, if (quick) "; QUICK sizes" else ""))

invisible(quintarel(matrix(rnorm(60), 20, 3), 5))  # starts the threads

timing <- timing_cases
timing$package <- timing$floor <- timing$package_cpu <- timing$floor_cpu <-
  timing$loop <- timing$check <- timing$baseline <- NA_real_
for (k in seq_len(nrow(timing))) {
  cs <- timing[k, ]
  n_windows <- cs$n - cs$width + 1
  case <- bench_case(
    sprintf("x <- bench_x(%d, %d); y <- bench_y(x, %d)", cs$n, cs$p, cs$responses),
    if (cs$fun == "quintarel") sprintf("quintarel(x, %d, order = %s)", cs$width, cs$order)
    else sprintf("roll_pcr(x, y, %d)", cs$width))
  call <- local_call(case)
  d <- case$env
  loop <- if (cs$fun == "quintarel") function() r_loop_eigen(d$x, cs$width, order = cs$order)
          else if (cs$responses == 1) function() r_loop_pcr(d$x, d$y, cs$width)
  tm <- alternate(c(list(floor = floor_side("eigen", n_windows, cs$p, cs$width)),
                    package_sides(case)), rounds)
  fl <- tm$floor; pk <- tm$package
  if (!is.null(tm$baseline)) timing$baseline[k] <- tm$baseline[["wall"]]
  timing$floor[k] <- fl[["wall"]]; timing$floor_cpu[k] <- fl[["cpu"]]
  timing$package[k] <- pk[["wall"]]; timing$package_cpu[k] <- pk[["cpu"]]
  # Several responses have no loop of their own: their rows compare with
  # the one-response call.
  lp <- if (is.null(loop)) list(secs = NA, result = NULL) else time_r_loop(loop)
  timing$loop[k] <- lp$secs
  if (!is.null(lp$result)) timing$check[k] <- check_against_loop(cs$fun, call(), lp$result)
  rm(lp); drop_case(case)
  cat(".")
}
cat("\n\n")

fmt_num <- function(v, digits = 3) ifelse(is.na(v), "", formatC(v, digits = digits, format = "g"))
plain_of <- function(k) {
  cs <- timing[k, ]
  which(timing$fun == cs$fun & timing$n == cs$n & timing$p == cs$p &
          timing$width == cs$width & !timing$order &
          timing$responses <= 1)
}
verdict <- function(ok) if (ok) "ok" else "MISSED"
rows <- lapply(seq_len(nrow(timing)), function(k) {
  cs <- timing[k, ]
  ratio <- cs$package / cs$floor
  ratio_cpu <- cs$package_cpu / cs$floor_cpu
  if (cs$order) {
    plain <- timing[plain_of(k), ]
    extra <- cs$package / plain$package - 1
    extra_cpu <- cs$package_cpu / plain$package_cpu - 1
    target <- sprintf("order adds %+.0f%% / %+.0f%% (<= +20%%)",
                      100 * extra, 100 * extra_cpu)
    met <- paste(verdict(extra <= 0.2), verdict(extra_cpu <= 0.2), sep = "/")
  } else if (cs$responses > 1) {
    plain <- timing[plain_of(k), ]
    times <- cs$package / plain$package
    times_cpu <- cs$package_cpu / plain$package_cpu
    target <- sprintf("%d responses cost %.2f / %.2f x one (<= 1.5)",
                      cs$responses, times, times_cpu)
    met <- paste(verdict(times <= 1.5), verdict(times_cpu <= 1.5), sep = "/")
  } else {
    target <- sprintf("<= %.1f", cs$target)
    met <- paste(verdict(ratio <= cs$target), verdict(ratio_cpu <= cs$target),
                 sep = "/")
  }
  loop_txt <- if (cs$responses > 1) "" else if (is.na(cs$loop))
    sprintf("skipped (> %d s)", loop_limit) else sprintf("%.2f", cs$loop)
  data.frame(
    "function" = cs$fun, n = format(cs$n, scientific = FALSE, big.mark = ","),
    p = cs$p, width = cs$width, order = if (cs$order) "TRUE" else "FALSE",
    responses = if (cs$fun == "roll_pcr") cs$responses else "",
    "package s" = sprintf("%.3f", cs$package), "floor s" = sprintf("%.3f", cs$floor),
    "pkg/floor" = sprintf("%.2f", ratio),
    "pkg cpu s" = sprintf("%.3f", cs$package_cpu),
    "floor cpu s" = sprintf("%.3f", cs$floor_cpu),
    "cpu pkg/floor" = sprintf("%.2f", ratio_cpu),
    target = target, "wall/cpu" = met,
    "R loop s" = loop_txt,
    "loop/pkg" = if (is.na(cs$loop)) "" else sprintf("%.0f", cs$loop / cs$package),
    "max rel diff vs loop" = fmt_num(cs$check, 2),
    check.names = FALSE, stringsAsFactors = FALSE) |>
    with_columns(if (!is.na(cs$baseline)) baseline_columns(cs$package, cs$baseline))
})
cat("Time of one call (seconds; wall clock, and CPU time of all threads)\n")
print(do.call(rbind, rows), row.names = FALSE, right = TRUE)

# --- Memory -----------------------------------------------------------------

mem_available <- function() {
  line <- grep("^MemAvailable:", readLines("/proc/meminfo"), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
}

cat("\nPeak memory of one call (fresh R process each; MB = 2^20 bytes)\n")
mem_rows <- list()
for (k in seq_len(nrow(memory_cases))) {
  cs <- memory_cases[k, ]
  q <- cs$p + (cs$fun == "roll_pcr")
  # The largest buffer either call may hold is one q x q x n cube; allow
  # several of them before trying.
  need <- 6 * 8 * q^2 * cs$n
  row <- data.frame("function" = cs$fun,
                    n = format(cs$n, scientific = FALSE, big.mark = ","),
                    p = cs$p, width = cs$width, check.names = FALSE,
                    stringsAsFactors = FALSE)
  if (need > mem_available()) {
    row$note <- sprintf("skipped: needs ~%.1f GB, %.1f GB available",
                        need / 2^30, mem_available() / 2^30)
    mem_rows[[k]] <- row
    next
  }
  out <- system2("Rscript", c(file.path("bench", "memory.R"), cs$fun,
                              format(cs$n, scientific = FALSE), cs$p, cs$width),
                 stdout = TRUE, stderr = TRUE,
                 env = "MALLOC_MMAP_THRESHOLD_=131072")
  fields <- suppressWarnings(as.numeric(strsplit(trimws(utils::tail(out, 1)), " +")[[1]]))
  if (length(fields) != 4 || anyNA(fields)) {
    row$note <- paste("failed:", paste(out, collapse = " | "))
    mem_rows[[k]] <- row
    next
  }
  input <- fields[1]; results <- fields[2]; rise <- fields[3]
  ratio <- (input + rise) / (input + results)
  row$"input MB" <- sprintf("%.1f", input / 2^20)
  row$"results MB" <- sprintf("%.1f", results / 2^20)
  row$"call rise MB" <- sprintf("%.1f", rise / 2^20)
  row$"peak/(in+res)" <- sprintf("%.2f", ratio)
  # The target sizes are the two largest; the others show how the ratio
  # moves with size (on small inputs the threads' fixed working memory
  # outweighs data and results).
  target_size <- cs$n >= 1e6 || cs$p >= 300 || (quick && (cs$n >= 50000 || cs$p >= 60))
  row$note <- if (!target_size) {
    if (ratio <= 1.5) "ok (<= 1.5; not a target size)" else "over 1.5 (not a target size)"
  } else if (ratio <= 1.5) "ok (<= 1.5)" else "MISSED (<= 1.5)"
  mem_rows[[k]] <- row
  cat(".")
}
cat("\n")
all_cols <- unique(unlist(lapply(mem_rows, names)))
mem_table <- do.call(rbind, lapply(mem_rows, function(r) {
  for (m in setdiff(all_cols, names(r))) r[[m]] <- ""
  r[all_cols]
}))
mem_table <- mem_table[c(setdiff(all_cols, "note"), "note")]
print(mem_table, row.names = FALSE, right = TRUE)
cat("peak = input + rise of the resident set during the call (results and temporaries)\n")
