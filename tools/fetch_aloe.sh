#!/usr/bin/env bash
# Prints the directory that holds the Aloe stereo pair and its ground truth (aloeL.jpg, aloeR.jpg,
# aloeGT.png: 1282 x 1110, disparities of the left image, 0 where unknown), fetching them first
# from Debian's opencv-doc package when the cache does not have them yet.
#
#   dir=$(tools/fetch_aloe.sh) || echo "no Aloe pair"
#
# The cache is ${STEREO_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/stereo-toolkit}/aloe, outside
# the repository; nothing of it is ever committed. The package (about 96 MB) is downloaded with
# `apt-get download` into a temporary directory, only the three files are unpacked from it, and
# it is removed again. Without apt-get, network or the package, one line on standard error says
# why and the status is 1.
set -euo pipefail

cache=${STEREO_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/stereo-toolkit}/aloe
files=(aloeL.jpg aloeR.jpg aloeGT.png)

have_all() {
  local f
  for f in "${files[@]}"; do [[ -s "$1/$f" ]] || return 1; done
}

if have_all "$cache"; then
  echo "$cache"
  exit 0
fi

fail() {
  echo "fetch_aloe: no Aloe pair: $*" >&2
  exit 1
}

for tool in apt-get dpkg-deb tar; do
  command -v "$tool" >/dev/null || fail "$tool is not available"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# apt drops to its own user for downloads; let it write here.
chmod 755 "$tmp"
if [[ $(id -u) -eq 0 ]] && id _apt >/dev/null 2>&1; then chown _apt "$tmp"; fi

download() { (cd "$tmp" && timeout 600 apt-get download -q opencv-doc) >"$tmp/apt.log" 2>&1; }
if ! download; then
  # A machine whose package lists were never fetched knows no opencv-doc yet.
  if [[ $(id -u) -eq 0 ]] && grep -q "Unable to locate\|has no installation candidate" \
    "$tmp/apt.log"; then
    timeout 600 apt-get update -qq >"$tmp/update.log" 2>&1 || true
  fi
  if ! download; then
    why=$(grep -m1 '^E:' "$tmp/apt.log" || tail -n 1 "$tmp/apt.log")
    fail "apt-get download opencv-doc failed (no network or no such package?): ${why#E: }"
  fi
fi
deb=$(find "$tmp" -maxdepth 1 -name 'opencv-doc_*.deb' | head -n 1)
[[ -n "$deb" ]] || fail "apt-get download opencv-doc left no package file"

data=./usr/share/doc/opencv-doc/examples/data
mkdir "$tmp/x"
members=()
for f in "${files[@]}"; do members+=("$data/$f"); done
dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp/x" "${members[@]}" 2>"$tmp/tar.log" ||
  fail "$(basename "$deb") does not hold ${files[*]} under ${data#./}"
have_all "$tmp/x/$data" || fail "$(basename "$deb") does not hold ${files[*]} under ${data#./}"

# Filled beside the cache and renamed into place, so that a cut-off fetch leaves no half pair.
mkdir -p "$(dirname "$cache")"
staging=$(mktemp -d "$cache.XXXXXX")
for f in "${files[@]}"; do cp "$tmp/x/$data/$f" "$staging/"; done
echo "$(basename "$deb" .deb), ${data#./}" >"$staging/SOURCE"
chmod 755 "$staging"
rm -rf "$cache"
mv "$staging" "$cache"
echo "$cache"
