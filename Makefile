# The project's only entry points. Every target installs what is missing first.
SHELL := /bin/bash
KESTRUN_PROFILE ?= dev
export KESTRUN_PROFILE
BUILD := build
CMAKE_FLAGS := -G Ninja -DKESTRUN_PROFILE=$(KESTRUN_PROFILE)

# Configures $(BUILD); CMake also writes $(BUILD)/layout.env, the installed names for the scripts.
configure = cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
# The engine `make deps` built, put beside the programs under its name from the layout table.
# $(call copy_engine,required) fails without one; otherwise a copy left from before is removed.
copy_engine = . $(BUILD)/layout.env && if [[ -x $(BUILD)/engine/sing-box ]]; then \
  cp -f $(BUILD)/engine/sing-box "$(BUILD)/bin/$$KESTRUN_SHIPPED_ENGINE_NAME"; \
  elif [[ "$(1)" == required ]]; then echo "$@: the engine was not built (make deps)" >&2; exit 1; \
  else rm -f "$(BUILD)/bin/$$KESTRUN_SHIPPED_ENGINE_NAME"; fi

.PHONY: deps build ui gallery native test tidy bench soak leaks fuzz run screenshots desktops clean package package-check package-install-test

deps:
	@tools/scripts/deps.sh

native: deps
	@$(configure)
	@cmake --build $(BUILD)
	@$(call copy_engine,optional)

# The page is built once, by the CMake build (build/ui-dist, embedded in the shell); the browser
# suites serve that same build from ui/dist. The rest of the UI: the type check and the gallery.
ui: native gallery
	@rm -rf ui/dist && cp -r $(BUILD)/ui-dist ui/dist
	@cd ui && npx tsc -b

build: native ui

# The development gallery of every control and drawing (never embedded in the shell).
gallery: deps
	@npm --workspace ui run gallery --silent

test: build
	@tools/scripts/test.sh

tidy: native
	@tools/scripts/cpp-checks.sh $(BUILD) $(BUILD)/cpp-checks.xml

bench: build
	@tools/scripts/bench.sh

# Connect/disconnect cycles through the real helper, engine double then real engine (SOAK_CYCLES).
soak: build
	@tools/scripts/soak.sh

# Packets outside the tunnel with the real engine, scenario by scenario (a few minutes).
leaks: native
	@cmake --build $(BUILD) --target kestrun-leak-report >/dev/null
	@KESTRUN_BUILD_DIR=$(BUILD) tests/e2e/sandbox/leaks.sh

fuzz: deps
	@tools/scripts/fuzz.sh $(FUZZ_SECONDS)

run: build
	@tools/scripts/run.sh

# Every screen and state in the real window × three layouts × four languages, the gallery's
# sections, out/screens/index.html, and the README's pictures in docs/screenshots/.
screenshots: build gallery
	@tools/scripts/screens.sh

# The real window on GNOME Shell (Wayland, with and without the AppIndicator extension, scale 1
# and 2), sway and X11 in the sandbox: screenshots in out/desktops/, then the budgets on GNOME
# beside Xvfb. `make test` runs the four desktops' part.
desktops: build
	@tools/scripts/desktops.sh

# The Debian package: only the shipped programs are built; the engine must exist (make deps).
package: deps
	@$(configure)
	@cmake --build $(BUILD) --target kestrun-desktop kestrun-helper
	@$(call copy_engine,required)
	@BUILD=$(BUILD) tools/scripts/package.sh

package-check: package
	@BUILD=$(BUILD) tools/scripts/package-check.sh

# Installs the package into a minimal Debian 12 root (as root; the root is cached) and purges it.
package-install-test: package
	@BUILD=$(BUILD) tools/scripts/package-install-test.sh

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz out ui/dist ui/dist-gallery
