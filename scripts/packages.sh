# Debian packages the build and the tests need; sourced by scripts/run and scripts/test.
TOLLIVEX_BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config
  # libqt6svg6: Qt's SVG icon engine, which draws the program's icon at run time.
  qt6-base-dev libgl-dev libqt6svg6
  libpng-dev zlib1g-dev libjpeg62-turbo-dev
  fonts-dejavu-core
)
TOLLIVEX_TEST_PACKAGES=(
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 python3-pil imagemagick libjpeg-turbo-progs libstb-dev
)

# Installs what is missing: with apt-get as root, otherwise names the command and stops.
tollivex_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  else
    echo "Tollivex needs these packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}
