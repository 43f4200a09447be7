#!/bin/bash
# Installs the Debian 12 packages that one use of the sources needs:
#   install-deps.sh run       building and running the tool (scripts/run.sh)
#   install-deps.sh package   the same and what building the .deb needs
#                             (scripts/build-deb.sh)
#   install-deps.sh [test]    everything: the run set, the test tools and
#                             servers, and mdb-reader from the npm registry
#                             (scripts/test.sh)
# Idempotent: packages already installed are skipped, and apt is only asked
# when something is missing. Runs as root (or through sudo when available).
set -euo pipefail
set_name=${1:-test}

RUN_PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # Qt 6 Widgets and Qt SQL with the drivers the targets use
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-odbc
  # messages: lupdate and lrelease with their CMake functions; Qt's own Chinese texts
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  # workbook and mapping store
  libgsf-1-dev mdbtools-dev
  # the run's report (.xlsx)
  libxlsxwriter-dev
  # the targets' client libraries: SQLite, PostgreSQL, MySQL/MariaDB, ODBC
  # with FreeTDS for SQL Server
  libsqlite3-dev libpq-dev libmariadb-dev unixodbc unixodbc-dev tdsodbc
  # the default database and the sample workbook
  sqlite3 python3-xlwt
  # Chinese fonts for the window
  fonts-arphic-uming fonts-wqy-zenhei
)
PACKAGE_PACKAGES=(
  debhelper dpkg-dev lintian desktop-file-utils
)
TEST_PACKAGES=(
  git
  clang-14 libclang-rt-14-dev libfuzzer-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt's PostgreSQL driver, which the tests compare against
  libqt6sql6-psql
  # mdbtools reads k2mapping's files back
  mdbtools
  # the ODBC drivers of PostgreSQL and SQLite that the ODBC target tests use
  odbc-postgresql libsqliteodbc
  # servers and clients used by the tests
  postgresql postgresql-client mariadb-server mariadb-client
  # pinyin readings for the character table generator; locales for the decimal-comma test
  unicode-data locales
  # a display for the window tests
  xvfb xauth openbox x11-utils imagemagick xdotool
  # the menu entry's check
  desktop-file-utils
  # the benchmarks measure peak memory with GNU time
  time
)

case $set_name in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  package) PACKAGES=("${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: install-deps.sh [run|package|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# mdb-reader from the npm registry, a reader of Access files built apart from
# mdbtools, for the tests that read k2mapping's files back with it. Installed
# into tests/tools/mdb-reader/node_modules (ignored by git) as its lock file says.
install_mdb_reader() {
  [ "$set_name" = test ] || return 0
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/tools/mdb-reader"
  if ! command -v npm >/dev/null 2>&1; then
    echo "install-deps: installing nodejs and npm"
    $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
  fi
  if [ ! -e "$dir/node_modules/.package-lock.json" ] ||
     [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    echo "install-deps: installing mdb-reader from the npm registry"
    npm ci --prefix "$dir" --no-audit --no-fund --silent
  fi
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages of the $set_name set present"
  install_mdb_reader
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Servers must not start on their own: the tests start their own instances.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_mdb_reader
