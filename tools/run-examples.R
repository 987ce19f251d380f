# Runs the examples of every help page and the R code of README.md three
# times: as written, with every quintarel() and roll_pcr() call keeping two
# components (n_comps = 2, unless the call gives n_comps), and computed in 3
# chunks under the sequential future plan (unless the call gives chunks).
# The methods must work alike on all three kinds of result; this says which
# example, if any, does not.
#
#   R_LIBS=$PWD/build/lib Rscript tools/run-examples.R [full n_comps chunks]
#
# Plots go to a null device; the README block that starts background
# sessions is skipped.
suppressPackageStartupMessages(library(quintarel))
variants <- commandArgs(TRUE)
if (!length(variants)) variants <- c("full", "n_comps", "chunks")

code <- list()
for (rd in list.files("man", pattern = "[.]Rd$", full.names = TRUE)) {
  file <- tempfile(fileext = ".R")
  tools::Rd2ex(rd, file)
  if (file.exists(file)) code[[basename(rd)]] <- file
}
readme <- readLines("README.md")
fences <- grep("^```", readme)
blocks <- character()
for (k in seq(1, length(fences) - 1, by = 2)) {
  if (readme[fences[k]] != "```r") next
  lines <- readme[seq.int(fences[k] + 1, length.out = fences[k + 1] - fences[k] - 1)]
  if (any(grepl("plan(multisession", lines, fixed = TRUE))) next
  blocks <- c(blocks, grep("^#>", lines, value = TRUE, invert = TRUE))
}
code[["README.md"]] <- tempfile(fileext = ".R")
writeLines(blocks, code[["README.md"]])

# A wrapper of f that adds the variant's argument when a call lacks it;
# n_comps is at most the columns of x.
with_default <- function(f, extra) {
  force(f)
  function(...) {
    a <- list(...)
    for (name in names(extra)) if (is.null(a[[name]])) {
      a[[name]] <- if (name == "n_comps") min(extra[[name]], NCOL(a[[1]]))
                   else extra[[name]]
    }
    do.call(f, a)
  }
}

grDevices::pdf(NULL)
failed <- 0
for (variant in variants) {
  extra <- switch(variant, full = list(), n_comps = list(n_comps = 2),
                  chunks = list(chunks = 3),
                  stop("unknown variant: ", variant))
  if (variant == "chunks") future::plan(future::sequential)
  for (name in names(code)) {
    env <- new.env(parent = globalenv())
    env$quintarel <- with_default(quintarel::quintarel, extra)
    env$roll_pcr <- with_default(quintarel::roll_pcr, extra)
    result <- tryCatch({
      utils::capture.output(suppressWarnings(sys.source(code[[name]], env)))
      "ok"
    }, error = function(e) paste("ERROR:", conditionMessage(e)))
    if (result != "ok") failed <- failed + 1
    cat(sprintf("%-8s %-28s %s\n", variant, name, result))
  }
}
quit(status = failed > 0)
