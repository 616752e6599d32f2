# Shared set-up for scripts/run and scripts/test: Debian packages and the build.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"
# The sanitizer tree (scripts/test --sanitize).
BUILD_SANITIZE="$ROOT/build-asan"

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-svg-dev qt6-multimedia-dev
  qt6-qpa-plugins qt6-translations-l10n libgl-dev
  libsqlite3-dev sqlite3 libssl-dev openssl libqrencode-dev libxcb1-dev libfontconfig-dev
  xvfb xserver-xorg-video-dummy x11-xserver-utils xauth x11-utils xdotool procps openbox icewm metacity fluxbox xfwm4 twm i3-wm picom xcompmgr kwin-x11
  qt6-wayland sway mutter dbus-daemon dbus-x11 libwayland-dev
  ffmpeg 7zip fonts-noto-cjk curl ca-certificates xdg-utils
  clang libclang-rt-14-dev
)

# Whether a socket named as the progress pipe (ZelvaroAIPipe- and 16 hex digits) in folder $1 has
# a path that a Unix socket can take: 107 bytes at most.
socket_fits() {
  local LC_ALL=C path="$1/ZelvaroAIPipe-0123456789abcdef"
  [ "${#path}" -le 107 ]
}

# Makes folder $1 (mode 0700) unless it is there; refuses one that is a link, someone else's or
# open to others. Only the access bits count: the set-group-ID bit that a folder takes from a
# group's shared parent (2700) opens nothing.
private_folder() {
  mkdir -m 700 "$1" 2>/dev/null || true
  local mode
  mode=$(stat -c %a "$1" 2>/dev/null) || mode=""
  if [ -L "$1" ] || [ ! -d "$1" ] || [ ! -O "$1" ] || [ "${mode: -3}" != 700 ]; then
    echo "$1 is not a folder of this user's alone (0700, not a link): not used" >&2
    return 1
  fi
}

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

build_all() {
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$BUILD" --parallel "$(nproc)"
}

# The same with AddressSanitizer and UndefinedBehaviorSanitizer, built by clang when it is there
# (its libFuzzer builds the fuzz targets too).
build_sanitized() {
  if [ ! -f "$BUILD_SANITIZE/build.ninja" ]; then
    local compilers=()
    command -v clang++ >/dev/null && compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    cmake -S "$ROOT" -B "$BUILD_SANITIZE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVARO_SANITIZE=ON \
      "${compilers[@]}"
  fi
  cmake --build "$BUILD_SANITIZE" --parallel "$(nproc)"
}
