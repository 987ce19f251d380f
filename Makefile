# The two commands of the README, and developer targets.
export R_LIBS := $(CURDIR)/build/lib

.PHONY: demo test setup install bench sanitize check

setup:
	@sh tools/setup.sh

install: setup
	@sh tools/install.sh

demo: install
	@Rscript tools/demo.R

test: install
	@Rscript tools/run-tests.R

check: setup
	@sh tools/check.sh
