#!/bin/bash
# Installs what is missing, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer), starts the servers the tests use, replays the
# fuzzing corpora, runs every test and stops the servers again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh test
# The sources keep the house format (.clang-format).
bash scripts/check-format.sh
# Every message has its Chinese, and the .ts files match the sources.
bash scripts/update-translations.sh --check
# The menu entry is a valid desktop entry (desktop-file-validate).
desktop-file-validate app/k2convert.desktop

build=${K2_TEST_BUILD:-$root/build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DK2_SANITIZE=ON >/dev/null
cmake --build "$build"
# The memory limit of the scale test is the product's: it measures a release
# build of the batch command (the sanitizers' own memory grows with the code).
release=${K2_TEST_RELEASE_BUILD:-$build-release-batch}
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DK2_BUILD_TESTS=OFF \
  -DK2_BUILD_GUI=OFF -DK2_BUILD_BENCH=OFF >/dev/null
cmake --build "$release" --target k2convert-batch
export K2_RELEASE_BATCH=${K2_RELEASE_BATCH:-$release/bin/k2convert-batch}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt's own libraries are not built with the sanitizers; their leaks at exit
# are not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}

pgdir=$(mktemp -d /tmp/k2pg.XXXXXX)
mydir=$(mktemp -d /tmp/k2my.XXXXXX)
cleanup() {
  bash "$root/scripts/pg-server.sh" stop "$pgdir"
  bash "$root/scripts/mysql-server.sh" stop "$mydir"
  rm -rf "$pgdir" "$mydir"
}
trap cleanup EXIT
eval "$(bash scripts/pg-server.sh start "$pgdir")"
# MariaDB serves only the MySQL target tests; without it they are skipped.
if myenv=$(bash scripts/mysql-server.sh start "$mydir"); then
  eval "$myenv"
else
  echo "test.sh: MariaDB did not start, its tests are skipped:" >&2
  tail -5 "$mydir/error.log" >&2 || true
fi

# Replay every fuzzing corpus (the seeds and each reproducer kept) once.
bash scripts/fuzz.sh --smoke

cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 900
