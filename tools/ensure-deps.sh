#!/usr/bin/env bash
# Installs the Debian packages given as arguments when any is missing: with apt-get when run
# as root, otherwise prints the exact apt-get line and fails. Where there is no dpkg-query
# (not a Debian system) nothing is checked: it says so and succeeds, and the build finds out
# by itself whether the libraries are there.
set -euo pipefail
if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "No dpkg-query here: not checking for the Debian packages $*" >&2
  exit 0
fi
missing=()
for pkg in "$@"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  if [[ "$status" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi
if [[ $(id -u) -eq 0 ]]; then
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "Missing packages: ${missing[*]}; no apt-get here to install them" >&2
    exit 1
  fi
  echo "Installing missing packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing build dependencies. Install them with:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
