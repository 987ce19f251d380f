# The two commands of the README, and developer targets.
export R_LIBS := $(CURDIR)/build/lib

.PHONY: demo test test-cluster setup install bench bench-baseline bench-updates bench-wide bench-scaling sanitize check readme readme-check

setup:
	@sh tools/setup.sh

install: setup
	@sh tools/install.sh

demo: install
	@Rscript tools/demo.R

test: install
	@Rscript tools/run-tests.R

# README.md from README.Rmd with its figures (readme), or the check that it
# is what a fresh knit gives (readme-check, run by CI).
readme: install
	@sh tools/readme.sh

readme-check: install
	@sh tools/readme.sh check

# The chunked tests on a single-node Slurm and two network hosts of this
# machine (tools/cluster.sh; as root), which are stopped afterwards. make
# test runs them too while such a cluster is up (CI starts one).
test-cluster: install
	@sh tools/cluster.sh start
	@set -a; . build/cluster/env; set +a; \
	  Rscript tools/run-tests.R cluster chunks; status=$$?; \
	  sh tools/cluster.sh stop; exit $$status

# Benchmark against the floor (LAPACK alone) and a plain R loop, then the
# incremental eigen stage and n_comps against their floors (bench-updates
# alone), wide windows, the online guard, roll_cov() and step, both sides
# on 2 threads; then 2 threads against 1 (bench/threads.R) and the package
# against the floor on 1, 2, 4, 8 and all cores (bench/scaling.R).
# BENCH_BASELINE_LIB=path/to/lib
# times another build beside this one, call by call; BENCH_QUICK=1 runs
# small sizes, for development. The settings: bench/common.R.
BENCH_THREADS := 2
BENCH_R = BENCH_THREADS=$(BENCH_THREADS) Rscript

bench/floor: bench/floor.cpp
	g++ -O2 -pthread -o $@ bench/floor.cpp \
	  `R CMD config LAPACK_LIBS` `R CMD config BLAS_LIBS` `R CMD config FLIBS`

# Accuracy and speed of the incremental eigen engines against LAPACK, outside R.
ENGINE_SOURCES = src/eigen/engine.cpp src/eigen/chain.cpp src/eigen/solvers/rank_one.cpp src/eigen/solvers/jacobi.cpp src/eigen/solvers/small_jacobi.cpp src/eigen/solvers/householder.cpp src/eigen/solvers/leading_direct.cpp src/eigen/solvers/full_direct.cpp src/eigen/solvers/tridiagonal.cpp src/eigen/solvers/leading_krylov.cpp \
	src/eigen/solvers/dense.cpp src/eigen/solvers/lapack.cpp src/host/blas_threads.cpp bench/serial_stage.cpp

bench/eigen_engines: bench/eigen_engines.cpp bench/windows.h bench/lapack_solvers.h $(ENGINE_SOURCES) src/eigen/*.h src/eigen/solvers/*.h
	g++ -O2 -Isrc -I"`Rscript -e 'cat(R.home(\"include\"))'`" \
	  -o $@ bench/eigen_engines.cpp $(ENGINE_SOURCES) \
	  `R CMD config LAPACK_LIBS` `R CMD config BLAS_LIBS` `R CMD config FLIBS`

# The leading engine's direct solver against dsyevr, outside R.
TOP_SOURCES = src/eigen/solvers/householder.cpp src/eigen/solvers/leading_direct.cpp src/eigen/solvers/tridiagonal.cpp src/eigen/solvers/dense.cpp bench/serial_stage.cpp
bench/leading_direct: bench/leading_direct.cpp $(TOP_SOURCES) src/eigen/solvers/householder.h src/eigen/solvers/leading_direct.h src/eigen/solvers/tridiagonal.h src/eigen/solvers/dense.h
	g++ -O2 -Isrc -I"`Rscript -e 'cat(R.home(\"include\"))'`" \
	  -o $@ bench/leading_direct.cpp $(TOP_SOURCES) \
	  `R CMD config LAPACK_LIBS` `R CMD config BLAS_LIBS` `R CMD config FLIBS`

# The full direct solver against dsyev, dsyevd and dsyevr, outside R.
FULL_SOURCES = src/eigen/solvers/householder.cpp src/eigen/solvers/full_direct.cpp src/eigen/solvers/dense.cpp bench/serial_stage.cpp
bench/full_direct: bench/full_direct.cpp bench/windows.h bench/lapack_solvers.h $(FULL_SOURCES) src/eigen/solvers/householder.h src/eigen/solvers/full_direct.h src/eigen/solvers/dense.h
	g++ -O2 -Isrc -I"`Rscript -e 'cat(R.home(\"include\"))'`" \
	  -o $@ bench/full_direct.cpp $(FULL_SOURCES) \
	  `R CMD config LAPACK_LIBS` `R CMD config BLAS_LIBS` `R CMD config FLIBS`

bench/gram_floor: bench/gram_floor.cpp
	g++ -O2 -pthread -o $@ bench/gram_floor.cpp \
	  `R CMD config LAPACK_LIBS` `R CMD config BLAS_LIBS` `R CMD config FLIBS`

bench: install bench/floor bench/gram_floor
	@$(BENCH_R) bench/bench.R
	@$(BENCH_R) bench/updates.R
	@$(BENCH_R) bench/wide.R
	@$(BENCH_R) bench/guard.R
	@$(BENCH_R) bench/roll_cov.R
	@BENCH_ROUNDS=11 Rscript bench/threads.R
	@Rscript bench/scaling.R

# Another build for BENCH_BASELINE_LIB: the commit REV (main by default),
# from git, installed into build/baseline/lib; this checkout is left alone.
REV := main
bench-baseline: setup
	@rm -rf build/baseline && mkdir -p build/baseline/src build/baseline/lib
	@git archive $(REV) | tar -x -C build/baseline/src
	@R CMD INSTALL --no-docs --no-multiarch --library=build/baseline/lib \
	  build/baseline/src >build/baseline/install.log 2>&1 || \
	  { cat build/baseline/install.log >&2; exit 1; }
	@echo "$(REV) ($$(git rev-parse --short $(REV))) in build/baseline/lib"

# The incremental eigen stage and n_comps against their floors.
bench-updates: install bench/floor
	@$(BENCH_R) bench/updates.R

# n_comps on wide windows against the Gram-side floor.
bench-wide: install bench/gram_floor
	@$(BENCH_R) bench/wide.R

# The package against the floor on 1, 2, 4, 8 and all cores.
bench-scaling: install bench/floor bench/gram_floor
	@Rscript bench/scaling.R

# CHECK_ARGS go to R CMD check (CI: --no-tests, as make test follows).
check: setup
	@sh tools/check.sh $(CHECK_ARGS)

# Developer checks: the test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (a separate build in build/sanitize), and a
# valgrind memcheck run of tools/valgrind.R against the normal build.
.PHONY: valgrind

sanitize: setup
	@sh tools/sanitize.sh

valgrind: install
	@sh tools/setup.sh valgrind
	@sh tools/valgrind.sh
