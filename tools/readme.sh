#!/bin/sh
# README.md is knitted from README.Rmd by knitr (to markdown, no pandoc),
# with the package installed in build/lib (R_LIBS is set by the callers);
# the figures are made by the same run, into man/figures.
#   tools/readme.sh          writes README.md and its figures
#   tools/readme.sh check    knits a copy in a temporary folder and fails when
#                            its text differs from README.md. Only the text is
#                            compared: PNG files differ in their bytes between
#                            machines, their names and links do not.
set -eu
cd "$(dirname "$0")/.."
knit='knitr::knit("README.Rmd", output = "README.md", quiet = TRUE)'
if [ "${1:-}" != check ]; then
  Rscript -e "$knit" >/dev/null
  echo "readme: README.md written from README.Rmd"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp README.Rmd "$tmp/"
(cd "$tmp" && Rscript -e "$knit" >/dev/null)
if ! diff -u README.md "$tmp/README.md"; then
  echo "readme: README.md differs from a fresh knit of README.Rmd: run make readme and commit both" >&2
  exit 1
fi
echo "readme: README.md is the knit of README.Rmd"
