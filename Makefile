# The two commands of the README:
#   make        installs what is missing, builds RAVLUND.vst3 (Release) and
#               installs it into ~/.vst3
#   make test   builds and runs every test
#
# Both run scripts/setup.sh first; it is fast once everything is in place.

BUILD_DIR ?= build
JOBS      ?= $(shell nproc)
VST3_DIR  ?= $(HOME)/.vst3
CMAKE_ARGS ?=

# Paths inside the clone are hashed relative to it, so a fresh clone reuses
# what an earlier one compiled.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: all setup configure plugin install test bench clean

all: install

setup:
	@scripts/setup.sh > $(BUILD_DIR).juce-path.tmp || { rm -f $(BUILD_DIR).juce-path.tmp; exit 1; }

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DRAVLUND_JUCE_DIR="$$(cat $(BUILD_DIR).juce-path.tmp)" $(CMAKE_ARGS) > $(BUILD_DIR).configure.log \
	    || { cat $(BUILD_DIR).configure.log; exit 1; }
	@rm -f $(BUILD_DIR).juce-path.tmp $(BUILD_DIR).configure.log

plugin: configure
	cmake --build $(BUILD_DIR) --target RAVLUND_VST3 -j $(JOBS)

install: plugin
	@mkdir -p "$(VST3_DIR)"
	@rm -rf "$(VST3_DIR)/RAVLUND.vst3"
	@cp -R "$(BUILD_DIR)/RAVLUND_artefacts/Release/VST3/RAVLUND.vst3" "$(VST3_DIR)/"
	@echo "Installed $(VST3_DIR)/RAVLUND.vst3"

test: configure
	cmake --build $(BUILD_DIR) --target ravlund_tests ravlund_host_tests ravlund_benchmarks -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout 600

bench: configure
	cmake --build $(BUILD_DIR) --target ravlund_benchmarks -j $(JOBS)
	$(BUILD_DIR)/benchmarks/ravlund_benchmarks

clean:
	rm -rf $(BUILD_DIR)
