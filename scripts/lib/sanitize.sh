# Sourced by scripts/build and scripts/test: where a build goes, and under sanitizers
# (VANTREL_SANITIZE=address,undefined) how its programs run: leaks checked at exit (but for the libraries'
# own, lsan.supp), undefined behaviour ends the program with its stack (options already set in the
# environment win).

# vantrel_build_dir ROOT: the build folder, build-sanitize/ for a sanitizer build.
vantrel_build_dir() {
  if [ -n "${VANTREL_SANITIZE:-}" ]; then echo "$1/build-sanitize"; else echo "$1/build"; fi
}

if [ -n "${VANTREL_SANITIZE:-}" ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp}"
fi
