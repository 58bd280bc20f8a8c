#!/usr/bin/env bash
# Builds the Debian packages and the tarball of the build tree BUILD_DIR with cpack in a scratch
# directory and checks them. Each package (COMPONENT=PACKAGE, one per install component) must
# be there as PACKAGE_VERSION_ARCH.deb, with its name, version and source, a description that
# names what it holds, the files of its component and none of another package's, its own
# copyright file (machine-readable, made from LICENSE), changelog (latest entry = VERSION) and
# lintian overrides; the library's package has its shlibs file and ldconfig trigger, the
# development files' and the Python module's packages their dependencies. lintian reports no
# error on any of them (not run where lintian is missing). The tarball holds the files of all
# the packages but lintian's overrides, under one top directory. Exits 77 (skipped) without
# dpkg-deb.
#   check_packages.sh CPACK BUILD_DIR VERSION COMPONENT=PACKAGE...
set -euo pipefail
export LC_ALL=C
cpack=$1 build=$2 version=$3
shift 3
if ! command -v dpkg-deb >/dev/null 2>&1; then
  echo "SKIP: no dpkg-deb here to look into the Debian packages"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# What each component's package holds: words its description names, and paths under usr/
# (globs) it must have.
declare -A described=(
  [programs]="tolvane|quirel|ravlin|C++ and Python library"
  [library]="shared library"
  [development]="header stereo_toolkit/stereo.h|static library|CMake package|pkg-config file"
  [python]="Python 3 module stereo_toolkit|NumPy"
)
declare -A holds=(
  [programs]="bin/tolvane bin/quirel share/man/man1/tolvane.1* share/man/man1/quirel.1*
              share/doc/stereo-toolkit/README.md share/doc/stereo-toolkit/examples/left.png
              share/doc/stereo-toolkit/examples/pictures/aloe_left.png
              share/doc/stereo-toolkit/examples/out"
  [library]="lib/libstereo_toolkit.so.[0-9]*.* lib/libstereo_toolkit.so.[0-9]"
  [development]="include/stereo_toolkit/stereo.h lib/libstereo_toolkit.so lib/libstereo_toolkit.a
                 lib/cmake/StereoToolkit/StereoToolkitConfig.cmake
                 lib/pkgconfig/stereo-toolkit.pc"
  [python]="lib/python3/dist-packages/stereo_toolkit.cpython-*.so"
)

if ! "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAILED: cpack"
  exit 1
fi
shopt -s nullglob
tarballs=("$work"/out/stereo-toolkit-*.tar.gz)
all_debs=("$work"/out/*.deb)
if [[ ${#tarballs[@]} -ne 1 ]]; then
  ls "$work/out"
  echo "FAILED: not one tarball stereo-toolkit-*.tar.gz"
  exit 1
fi
if [[ ${#all_debs[@]} -ne $# ]]; then
  fail "$(ls "$work/out" | grep '[.]deb$' | tr '\n' ' '), not $# Debian packages"
fi

debs=()
mkdir "$work/deb"
: >"$work/deb-files"
for entry in "$@"; do
  component=${entry%%=*} package=${entry#*=}
  matches=("$work"/out/"$package"_"$version"_*.deb)
  if [[ ${#matches[@]} -ne 1 ]]; then
    fail "no ${package}_${version}_ARCH.deb"
    continue
  fi
  deb=${matches[0]}
  debs+=("$deb")
  field() { dpkg-deb -f "$deb" "$1"; }

  # Control fields.
  [[ $(field Package) == "$package" ]] || fail "$package: Package: $(field Package)"
  [[ $(field Version) == "$version" ]] || fail "$package: Version: $(field Version)"
  [[ $(field Source) == stereo-toolkit ]] || fail "$package: Source: $(field Source)"
  description=$(field Description | tr '\n' ' ' | tr -s ' ')
  IFS='|' read -ra words <<<"${described[$component]}"
  for word in "${words[@]}"; do
    grep -qF "$word" <<<"$description" || fail "$package: the description does not name $word"
  done

  # Its files, and no file of another package's (dpkg would refuse to install both).
  tree=$work/deb/$package
  dpkg-deb -x "$deb" "$tree"
  dpkg-deb -e "$deb" "$tree.control"
  set -f
  paths=(${holds[$component]})
  set +f
  for path in "${paths[@]}"; do
    found=("$tree"/usr/$path)
    [[ ${#found[@]} -gt 0 ]] && [[ -e ${found[0]} || -L ${found[0]} ]] ||
      fail "$package: no usr/$path"
  done
  (cd "$tree/usr" && find . ! -type d | sed 's|^\./||' | sort) >"$work/$package.files"
  shared=$(comm -12 "$work/deb-files" "$work/$package.files")
  [[ -z $shared ]] || fail "$package: files of another package: $shared"
  sort -o "$work/deb-files" "$work/deb-files" "$work/$package.files"

  # The licence and the changelog.
  doc=$tree/usr/share/doc/$package
  if [[ ! -f $doc/copyright ]]; then
    fail "no usr/share/doc/$package/copyright"
  else
    cmp -s "$doc/copyright" "$build/copyright" ||
      fail "$package: copyright differs from $build/copyright"
    [[ $(head -n 1 "$doc/copyright") == \
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
      fail "$package: copyright: first line is not the Format field of the machine-readable format"
    grep -qx "License: BSD-3-clause" "$doc/copyright" ||
      fail "$package: copyright: no BSD-3-clause licence"
  fi
  changelog=$doc/changelog.Debian.gz
  if [[ ! -f $changelog ]]; then
    fail "no usr/share/doc/$package/changelog.Debian.gz"
  else
    gzip -dc "$changelog" >"$work/changelog"
    entry_version=$(sed -n '1s/^stereo-toolkit (\([^)]*\)) .*/\1/p' "$work/changelog")
    [[ $entry_version == "$version" ]] ||
      fail "$package: the changelog's latest entry is" \
        "\"$(head -n 1 "$work/changelog")\", not version $version"
    if command -v dpkg-parsechangelog >/dev/null 2>&1; then
      parsed=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1) ||
        fail "$package: dpkg-parsechangelog: $parsed"
    fi
  fi
  [[ -f $tree/usr/share/lintian/overrides/$package ]] ||
    fail "no usr/share/lintian/overrides/$package"

  case $component in
    library)
      # dpkg-shlibdeps finds the package from the shlibs file; ld.so's cache is rebuilt by the
      # trigger. The link to the library is for builds, in the development package.
      soname=$(cd "$tree/usr/lib" && echo libstereo_toolkit.so.[0-9])
      major=${soname##*.}
      [[ $(cat "$tree.control/shlibs" 2>/dev/null) == \
         "libstereo_toolkit $major $package (>= ${version%-*})" ]] ||
        fail "$package: shlibs file: \"$(cat "$tree.control/shlibs" 2>/dev/null)\""
      grep -qx "activate-noawait ldconfig" "$tree.control/triggers" 2>/dev/null ||
        fail "$package: no trigger activate-noawait ldconfig"
      [[ ! -e $tree/usr/lib/libstereo_toolkit.so ]] ||
        fail "$package: holds the development link libstereo_toolkit.so"
      library_package=$package
      ;;
    development)
      [[ $(readlink "$tree/usr/lib/libstereo_toolkit.so") == libstereo_toolkit.so.[0-9] ]] ||
        fail "$package: libstereo_toolkit.so is not a link to the library's soname"
      development_depends=$(field Depends)
      ;;
    python)
      # The module's file name tells the version of Python it is built for, 3.X: the package
      # depends on that version alone.
      module=$(cd "$tree/usr/lib/python3/dist-packages" && echo stereo_toolkit.cpython-*.so)
      minor=$(sed -n 's/^stereo_toolkit\.cpython-3\([0-9]*\)-.*/\1/p' <<<"$module")
      depends=$(field Depends)
      for dependency in "python3 (>= 3.$minor)" "python3 (<< 3.$((minor + 1)))" python3-numpy; do
        grep -qF "$dependency" <<<"$depends" || fail "$package: does not depend on $dependency"
      done
      ;;
  esac
done
if [[ -n ${development_depends-} ]]; then
  grep -qF "${library_package-libstereo-toolkit} (= $version)" <<<"$development_depends" ||
    fail "the development package's Depends, \"$development_depends\"," \
      "lacks ${library_package-the library} (= $version)"
fi

# The tarball: all the packages' files, links included, under one top directory; lintian's
# overrides left out.
grep -v '^share/lintian/' "$work/deb-files" >"$work/package-files" || true
tar -tzf "${tarballs[0]}" | grep -v '/$' | sed 's|^[^/]*/||' | sort >"$work/tarball-files"
diff "$work/package-files" "$work/tarball-files" >"$work/files.diff" ||
  fail "the tarball's files differ from the packages' (< packages, > tarball):
$(cat "$work/files.diff")"
top=$(tar -tzf "${tarballs[0]}" | sed 's|/.*||' | sort -u)
[[ $(wc -l <<<"$top") -eq 1 ]] || fail "the tarball has more than one top directory: $top"

if command -v lintian >/dev/null 2>&1; then
  status=0
  lintian --fail-on error --display-info "${debs[@]}" >"$work/lintian.log" 2>&1 || status=$?
  echo "lintian:"
  grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/  /'
  [[ $status -eq 0 ]] || fail "lintian reports errors (status $status)"
else
  echo "lintian not found: the Debian packages are not checked with it"
fi

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "packages: $(cd "$work/out" && echo *.deb) and $(basename "${tarballs[0]}") as expected"
