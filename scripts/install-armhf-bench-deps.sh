#!/usr/bin/env bash
# Installs what the armhf benchmark needs beyond make test's packages:
# Debian's libavcodec and libavformat built for armhf (the speed peer, linked
# into the armhf counting program), from the armhf architecture of the same
# archive. Returns at once when both are present; installing needs root.
set -euo pipefail

packages=(libavcodec-dev:armhf libavformat-dev:armhf)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-armhf-bench-deps: missing packages: ${missing[*]}" >&2
  echo "install-armhf-bench-deps: run as root (dpkg --add-architecture armhf; apt-get update; apt-get install ${missing[*]})" >&2
  exit 1
fi
echo "install-armhf-bench-deps: installing ${missing[*]}"
dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
