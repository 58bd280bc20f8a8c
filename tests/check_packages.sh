#!/usr/bin/env bash
# Builds the Debian package and the tarball of the build tree BUILD_DIR with cpack in a scratch
# directory and checks them: the package's file name, version and description, its copyright
# file (machine-readable, made from LICENSE) and changelog (latest entry = the package's
# version), lintian's verdict (no error; not run where lintian is missing), and that the
# tarball holds the same tree without lintian's overrides. Exits 77 (skipped) without
# dpkg-deb.
#   check_packages.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1 build=$2 version=$3
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIP: no dpkg-deb here to look into the Debian package"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack"
  exit 1
fi
shopt -s nullglob
debs=("$work"/out/stereo-toolkit_"$version"_*.deb)
tarballs=("$work"/out/stereo-toolkit-*.tar.gz)
shopt -u nullglob
if [[ ${#debs[@]} -ne 1 || ${#tarballs[@]} -ne 1 ]]; then
  ls "$work/out"
  echo "FAILED: not one stereo-toolkit_${version}_ARCH.deb and one tarball"
  exit 1
fi
deb=${debs[0]}
tarball=${tarballs[0]}

# Control fields.
[[ $(dpkg-deb -f "$deb" Package) == stereo-toolkit ]] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version: $(dpkg-deb -f "$deb" Version)"
description=$(dpkg-deb -f "$deb" Description)
for name in tolvane quirel ravlin "C++ and Python library"; do
  grep -qF "$name" <<<"$description" || fail "the description does not name $name"
done

# The licence and the changelog.
dpkg-deb -x "$deb" "$work/deb"
doc=$work/deb/usr/share/doc/stereo-toolkit
if [[ ! -f $doc/copyright ]]; then
  fail "no usr/share/doc/stereo-toolkit/copyright"
else
  cmp -s "$doc/copyright" "$build/copyright" || fail "copyright differs from $build/copyright"
  [[ $(head -n 1 "$doc/copyright") == \
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "copyright: first line is not the Format field of the machine-readable format"
  grep -qx "License: BSD-3-clause" "$doc/copyright" || fail "copyright: no BSD-3-clause licence"
fi
changelog=$doc/changelog.Debian.gz
if [[ ! -f $changelog ]]; then
  fail "no usr/share/doc/stereo-toolkit/changelog.Debian.gz"
else
  gzip -dc "$changelog" >"$work/changelog"
  entry_version=$(sed -n '1s/^stereo-toolkit (\([^)]*\)) .*/\1/p' "$work/changelog")
  [[ $entry_version == "$version" ]] ||
    fail "the changelog's latest entry is \"$(head -n 1 "$work/changelog")\", not version $version"
  if command -v dpkg-parsechangelog >/dev/null 2>&1; then
    parsed=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1) ||
      fail "dpkg-parsechangelog: $parsed"
  fi
fi
[[ -f $work/deb/usr/share/lintian/overrides/stereo-toolkit ]] ||
  fail "no usr/share/lintian/overrides/stereo-toolkit"

# The tarball: the package's tree under one top directory, lintian's overrides left out.
(cd "$work/deb/usr" && find . -type f ! -path './share/lintian/*' | sed 's|^\./||' | sort) \
  >"$work/deb-files"
tar -tzf "$tarball" | grep -v '/$' | sed 's|^[^/]*/||' | sort >"$work/tarball-files"
diff "$work/deb-files" "$work/tarball-files" >"$work/files.diff" ||
  fail "the tarball's files differ from the package's (< package, > tarball):
$(cat "$work/files.diff")"

if command -v lintian >/dev/null 2>&1; then
  status=0
  lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 || status=$?
  echo "lintian:"
  grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/  /'
  [[ $status -eq 0 ]] || fail "lintian reports errors (status $status)"
else
  echo "lintian not found: the Debian package is not checked with it"
fi

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "packages: $(basename "$deb") and $(basename "$tarball") as expected"
