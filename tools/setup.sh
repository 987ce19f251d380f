#!/bin/sh
# Makes sure R and the packages the build, the tests and the demo need are
# installed. Quick when they are; installs them from Debian's archive when run
# as root, and otherwise says what to install. (bench/profile.sh uses perf when
# it is there and valgrind otherwise; neither is needed to build or test.)
set -eu

debs="r-base-dev r-cran-rcpp r-cran-rcpparmadillo r-cran-xts r-cran-zoo r-cran-testthat r-cran-roxygen2 r-cran-processx r-cran-progressr r-cran-ggplot2 r-cran-tibble r-cran-future r-cran-parallelly r-cran-generics r-cran-knitr r-cran-batchtools r-cran-future.batchtools"
pkgs='c("Rcpp", "RcppArmadillo", "xts", "zoo", "testthat", "roxygen2", "processx", "progressr", "ggplot2", "tibble", "future", "parallelly", "generics", "knitr", "batchtools", "future.batchtools")'

have_all() {
  command -v Rscript >/dev/null 2>&1 &&
    Rscript -e "quit(status = !all(vapply($pkgs, requireNamespace, logical(1), quietly = TRUE)))" >/dev/null 2>&1
}

# Developer tools named on the command line (tools/setup.sh valgrind) are
# Debian packages of the same name, installed when their command is missing.
tools=""
for tool in "$@"; do
  command -v "$tool" >/dev/null 2>&1 || tools="$tools $tool"
done
debs="$debs$tools"

have_all && [ -z "$tools" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing R, R packages or tools. As root, run:" >&2
  echo "  apt-get update && apt-get install --no-install-recommends $debs" >&2
  exit 1
fi

echo "Installing R, the packages quintarel needs and any missing tools from Debian's archive..." >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $debs >/dev/null
have_all
