#!/bin/sh
# Installs the Debian packages given as arguments that are not installed yet.
# As root on Debian it uses apt-get; otherwise it names what to install.
missing=""
for p in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || exit 1
  apt-get install -y -qq --no-install-recommends $missing || exit 1
else
  echo "These packages are needed:$missing"
  echo "Install them with: sudo apt-get install$missing"
  exit 1
fi
