# Runs the floor program (bench/floor.cpp) and reads its line: best wall and
# CPU seconds, the number of failed LAPACK calls (must be 0) and the routine
# timed (in mode "eigen", the fastest of dsyev, dsyevd and dsyevr). Sourced
# by the benchmark scripts.
floor_run <- function(mode, n_windows, p, width, reps, threads, env = character()) {
  out <- system2(file.path("bench", "floor"),
                 c(mode, n_windows, p, width, reps, threads),
                 stdout = TRUE, env = env)
  fields <- strsplit(trimws(utils::tail(out, 1)), " +")[[1]]
  numbers <- suppressWarnings(as.numeric(fields[1:3]))
  if (length(fields) != 4 || anyNA(numbers) || numbers[3] != 0)
    stop("floor run failed: ", paste(out, collapse = " "))
  list(wall = numbers[1], cpu = numbers[2], routine = fields[4])
}
