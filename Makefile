# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The first start gets a demonstration database (the default configuration names Kadrix.db).
run: build
	@test -f $(BUILD)/bin/Kadrix.db || $(BUILD)/bin/kadrix-demo --employees 500 $(BUILD)/bin/Kadrix.db
	$(BUILD)/bin/kadrix

test: build
	cd $(BUILD) && ctest --no-tests=error --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	$(BUILD)/bin/run-benchmarks

clean:
	rm -rf $(BUILD)
