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

# Developer checks: the test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (a separate build in build/sanitize), and a
# valgrind memcheck run of tools/valgrind.R against the normal build.
.PHONY: valgrind

sanitize: setup
	@sh tools/sanitize.sh

valgrind: install
	@sh tools/setup.sh valgrind
	@sh tools/valgrind.sh
