# The two commands of the README. Both install what is missing first.
.PHONY: run test setup

JOBS ?= $(shell nproc)

setup:
	@bash scripts/setup.sh

# Only the program and the admin command: tests and benchmarks are for `make test`.
run: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target parvelo parvelo-admin
	./build/dev/src/app/parvelo

test: setup
	@bash scripts/test.sh
