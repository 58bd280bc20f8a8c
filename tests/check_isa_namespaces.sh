#!/usr/bin/env bash
# Checks that the objects built for wider instruction sets share no code with the others. In
# every member *_avx2.cpp.o and *_avx512.cpp.o of the static libraries given, each symbol that
# the linker can merge with, or take instead of, another object's (global or weak code and data)
# must lie in that object's namespace (avx2:: or avx512::), but for:
#   - the object's entry points, strong functions named after their instruction set
#     (disparity_search_kernel_avx2, weighted_median_row_avx512, ...), which the callers reach
#     only after checking the processor;
#   - DW.ref.__gxx_personality_v0, the word that the compiler puts into every object with
#     exception handling: the address of the C++ runtime's personality routine, data and not code.
# An inline function of a shared header or a standard-library template built there otherwise
# could end up as the one copy that every object calls, and stop a processor without AVX-512.
# Each library must hold both kinds of object; each object must define something in its
# namespace.
#   check_isa_namespaces.sh NM CXXFILT LIBRARY...
set -euo pipefail
export LC_ALL=C
nm=$1 cxxfilt=$2
shift 2
status=0
for library in "$@"; do
  members=$("$nm" -A --defined-only "$library" 2>/dev/null |
              awk -F: '{print $2}' | grep -E '_avx(2|512)\.cpp\.o$' | sort -u || true)
  for isa in avx2 avx512; do
    if ! grep -q "_${isa}\.cpp\.o$" <<<"$members"; then
      echo "FAIL: $library has no object built for $isa"
      status=1
    fi
  done
  for member in $members; do
    isa=${member##*_}
    isa=${isa%.cpp.o}
    # Mangled names in namespace ISA: _ZN4avx2..., _ZNK4avx2... (const members), _ZZN4avx2...
    # (names local to its functions), and the special names of such entities (_ZTV vtables,
    # _ZTI and _ZTS type information, _ZGV guard variables, ...).
    own="^_Z(T[VISTHW]|G[VR])?Z?N[rVKRO]*${#isa}${isa}"
    entry="^(disparity_search_kernel|disparity_search_kernel_neighbours|weighted_median_row)_${isa}\("
    # Global and weak code and data: T, W, V, u (unique), i (indirect), D, R and B.
    symbols=$("$nm" -A --defined-only "$library" 2>/dev/null | grep -F ":$member:" |
                awk '$(NF-1) ~ /^[TWVuiDRB]$/ {print $(NF-1), $NF}' || true)
    in_namespace=$(awk '{print $2}' <<<"$symbols" | grep -cE "$own" || true)
    if [ "$in_namespace" -eq 0 ]; then
      echo "FAIL: $library($member) defines nothing in namespace $isa"
      status=1
    fi
    while read -r type name; do
      [ -n "$name" ] || continue
      [[ "$name" =~ $own ]] && continue
      [ "$name" = "DW.ref.__gxx_personality_v0" ] && continue
      readable=$("$cxxfilt" "$name")
      if [ "$type" = T ] && [[ "$readable" =~ $entry ]]; then continue; fi
      echo "FAIL: $library($member): $type $readable is outside namespace $isa"
      status=1
    done <<<"$symbols"
  done
done
if [ "$status" -eq 0 ]; then
  echo "every symbol of the AVX2 and AVX-512 objects lies in its namespace"
fi
exit "$status"
