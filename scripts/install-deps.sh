#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libwebkit2gtk-4.1-dev libsoup-3.0-dev libgtk-3-dev libglib2.0-dev libepoxy-dev libgl-dev libx11-dev
  libmodbus-dev libsqlite3-dev rapidjson-dev sqlite3
  # capture files: libpcap reads them; tshark decodes one in a test
  libpcap-dev tshark
  # adapters plugged and pulled; umockdev fakes udev for their tests
  libgudev-1.0-dev umockdev libumockdev-dev gir1.2-umockdev-1.0
  libgtest-dev libgmock-dev googletest
  webkit2gtk-driver xvfb xauth x11-utils libxtst6 python3-selenium python3-pytest poppler-utils
  nodejs npm
  # virtual serial ports: a pty pair with both ends held, as users make them
  socat
  # icons rendered at build time; the .deb and its checks (scripts/package.sh)
  librsvg2-bin file lintian desktop-file-utils appstream
  locales clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# nodejs/npm may come from outside Debian's packages on some machines.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -ne 0 ]; then
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

# German and French users run these locales; the tests run dates and answers under them too.
for wanted in de_DE fr_FR; do
  locale -a 2>/dev/null | grep -qix "${wanted}\.utf-\?8" && continue
  "${sudo_cmd[@]}" sed -i "s/^# *\(${wanted}\.UTF-8 UTF-8\)/\1/" /etc/locale.gen
  grep -q "^${wanted}\.UTF-8 UTF-8" /etc/locale.gen ||
    echo "${wanted}.UTF-8 UTF-8" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen --keep-existing >/dev/null
done
