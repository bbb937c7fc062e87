# The two commands a newcomer needs: `make run` and `make test`.
# Each installs what is missing, builds what is stale, then runs.
.PHONY: all setup build run dev test test-sanitize fuzz lint format bench soak backend clean package test-package

all: build

setup:
	@bash scripts/setup.sh

build: setup
	@bash scripts/build.sh

run: build
	@bash scripts/run.sh

dev: build
	@bash scripts/dev.sh

test: build
	@QUILLORA_TEST_TOOLS=1 bash scripts/setup.sh
	@bash scripts/test.sh

# Sanitizer builds and fuzzing (clang, build-sanitize/); see the README.
test-sanitize: setup
	@bash scripts/test-sanitize.sh

fuzz: setup
	@bash scripts/fuzz.sh

lint: build
	@bash scripts/lint.sh

format: setup
	@bash scripts/format.sh

# The Debian package, and its test: installed, used as an ordinary user, upgraded, removed.
package: build
	@bash scripts/package.sh

test-package: package
	@bash scripts/test-package.sh

bench: build
	@bash scripts/bench.sh

# A long class in the real host (SOAK_MINUTES, 20 by default); not part of `make bench`.
soak: build
	@bash scripts/bench.sh soak

backend: build
	@bash scripts/backend.sh foreground

clean:
	rm -rf build build-sanitize dist student/dist
