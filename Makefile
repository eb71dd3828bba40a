# The two commands of the README. Both install what is missing first.
.PHONY: run test setup

JOBS ?= $(shell nproc)

setup:
	@bash scripts/setup.sh

run: setup
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)
	./build/dev/src/parvelo

test: setup
	@bash scripts/test.sh
