# The time limit of a set-up step that only ends the step when it hangs: a prefix's creation
# (wineboot), a product's install, a stand-in's start, a wait for the wineserver. It tests nothing;
# it lies as far above what a loaded machine that runs 32-bit code through QEMU needs as the
# tests' own limits do (a test gets 600 s from the test main's watchdog, and three times a native
# bound from ctest: cmake/testing.cmake): there a Wine process start can take tens of seconds and
# wineboot minutes. One step is one process or one wait; a step that runs out fails its test.
# Python tests import it (sys.path gets scripts/; `import setup_bounds`) and shell scripts source
# it (`. scripts/setup_bounds.py`), so it holds only what both read alike.
SETUP_STEP_SECONDS=600
