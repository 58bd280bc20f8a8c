# Front end of the CMake build. The build dependencies are checked (and installed when run as
# root) when a build directory is configured for the first time, and when configuring it fails
# (a library missing); a build of a configured tree does not look at the packages.
BUILD_DEPS := cmake make g++ libtiff-dev libpng-dev libjpeg-dev libgtest-dev
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
# What `make install` installed, under every prefix, for `make uninstall`.
INSTALL_RECORD := build/installed_files.txt

.PHONY: all deps configure build test test-sanitize test-tsan test-cpus demo example bench fuzz \
        clean package install uninstall

all: build

deps:
	@tools/ensure-deps.sh $(BUILD_DEPS)

# $(call configure,DIRECTORY,OPTIONS) configures DIRECTORY with cmake. The build dependencies
# are checked first when DIRECTORY has not been configured yet, and after a failed configure,
# which is then tried once more.
define configure
	@if [ ! -f $(1)/CMakeCache.txt ]; then tools/ensure-deps.sh $(BUILD_DEPS); fi
	@echo "cmake -S . -B $(1) $(2)"
	@cmake -S . -B $(1) $(2) || { \
	  echo "Configuring $(1) failed: checking the build dependencies, then once more"; \
	  tools/ensure-deps.sh $(BUILD_DEPS) && cmake -S . -B $(1) $(2); }
endef

configure:
	$(call configure,build,-DCMAKE_BUILD_TYPE=Release)

build: configure
	cmake --build build -j$(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j$(JOBS)

# The Debian packages build/<package>_<version>-<release>_<arch>.deb of the Release build:
# stereo-toolkit, libstereo-toolkit1, libstereo-toolkit-dev and python3-stereo-toolkit.
package: build
	cd build && cpack -G DEB

# Installs the programs, manual pages, documentation, example, library and Python module under
# $(PREFIX) (default /usr/local) and adds what it installed to $(INSTALL_RECORD).
install: build
	cmake -D BUILD_DIR=build -D "PREFIX=$(PREFIX)" -D RECORD=$(INSTALL_RECORD) \
	  -P cmake/install_and_record.cmake

# Removes what `make install` installed under $(PREFIX), as $(INSTALL_RECORD) lists it.
uninstall:
	cmake -D "PREFIX=$(PREFIX)" -D RECORD=$(INSTALL_RECORD) -P cmake/uninstall.cmake

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	$(call configure,build-sanitize,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTEREO_SANITIZE=ON)
	cmake --build build-sanitize -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j$(JOBS)

# ThreadSanitizer (build-tsan/): the concurrency tests of the suite (CTest label concurrency:
# the thread facility, the fast paths at several thread counts, the programs end to end and the
# library interface), then both programs end to end on a small real pair at 1, 2, 3 and 8
# threads, run to the end and stopped by a failed write after each stage. Any report fails.
TSAN_TARGETS := tolvane quirel util_tests fast_tests program_tests api_tests run_tests
test-tsan:
	$(call configure,build-tsan,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTEREO_SANITIZE=thread)
	cmake --build build-tsan -j$(JOBS) --target $(TSAN_TARGETS)
	TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
	  ctest --test-dir build-tsan -L concurrency --output-on-failure -j$(JOBS)
	@tools/ensure-deps.sh netpbm
	TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" tools/tsan_e2e.sh build-tsan

# Both programs and the fast-path tests of the Release build under qemu-x86_64 as a Haswell
# (AVX2) and a Nehalem (no AVX) processor, and one with AVX-512 where qemu emulates it: the
# same bytes as natively, and the kernel expected of each processor chosen.
test-cpus: build
	@tools/ensure-deps.sh qemu-user netpbm
	tools/qemu_cpu_check.sh build

# Builds the three programs, the example generator and the picture programs (not the tests),
# runs tolvane and quirel on the bundled example pair, scores tolvane's map of the left image and
# quirel's smoothing of it with ravlin, and writes the left image's depth and point cloud from
# the example's calibration with pictures of both; everything goes to examples/out/.
demo: configure
	cmake --build build -j$(JOBS) --target tolvane quirel ravlin make_stereo_pair depth_picture \
	  render_point_cloud
	@mkdir -p examples/out
	cd examples && ../build/tolvane
	cd examples && ../build/quirel
	@echo
	@echo "tolvane with the example's calibration (calib.txt): its depth and its point cloud"
	cd examples && ../build/tolvane --calib calib.txt --radius 4 --alpha 0.9 \
	  --smoothing-radius 9 --sigma-space 9 --sigma-color 25.5 --depth out/depth.pfm \
	  --ply out/points.ply -o out/calibrated left.png right.png > /dev/null
	cd examples && ../build/depth_picture out/depth.pfm out/depth.png
	cd examples && ../build/render_point_cloud out/points.ply out/points.png
	@echo
	@echo "ravlin: examples/out/disp1.png, tolvane's disparity map of left.png, against truth.png"
	@cd examples && ../build/ravlin --estimate-range 0 32 --error-image out/error1.png \
	  out/disp1.png truth.png
	@echo
	@echo "ravlin: examples/out/disp1_smoothed.png, that map smoothed by quirel, against truth.png"
	@cd examples && ../build/ravlin --estimate-range 0 32 out/disp1_smoothed.png truth.png
	@cd examples && ../build/ravlin --color out/disp1_color.png --range 0 32 \
	  --estimate-range 0 32 out/disp1.png > /dev/null
	@echo
	@echo "Disparity maps:     examples/out/disp1.png, examples/out/disp2.png"
	@echo "Occlusion maps:     examples/out/occ1.png, examples/out/occ2.png"
	@echo "Smoothed by quirel: examples/out/disp1_smoothed.png"
	@echo "Ground truth:       examples/truth.png (gray level = disparity of left.png)"
	@echo "Errors of disp1:    examples/out/error1.png (green within 1, red beyond, by ravlin)"
	@echo "Colours of disp1:   examples/out/disp1_color.png (blue far, red near, by ravlin)"
	@echo "Depth of left.png:  examples/out/depth.pfm (float32, millimetres), in colour in"
	@echo "                    examples/out/depth.png (near red, far blue, unknown black)"
	@echo "Point cloud:        examples/out/points.ply, drawn in examples/out/points.png"

# Regenerates the bundled example pair.
example: configure
	cmake --build build -j$(JOBS) --target make_stereo_pair
	build/make_stereo_pair 384 288 32 examples

# Speed and memory figures (Release build with Google Benchmark) on the Aloe photograph, fetched
# once from Debian's opencv-doc package into ~/.cache/stereo-toolkit/aloe, and on generated pairs,
# then both programs beside OpenCV's whole programs (without OpenCV that part is left out).
# BENCH_ONLY=versus runs only the comparison with OpenCV.
bench: deps
	@tools/ensure-deps.sh libbenchmark-dev time
	@tools/ensure-deps.sh libopencv-dev libopencv-contrib-dev || \
	  echo "bench: without OpenCV's development files the OpenCV figures are left out"
	tools/bench.sh

# Fuzzes each image reader and parameter file for FUZZ_SECONDS seconds (default 300) with
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer (clang build in build-fuzz/).
fuzz: deps
	@tools/ensure-deps.sh clang-14 libclang-rt-14-dev
	tools/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-sanitize build-tsan
