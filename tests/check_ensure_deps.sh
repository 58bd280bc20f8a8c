#!/usr/bin/env bash
# tools/ensure-deps.sh against stand-ins for dpkg-query, id and apt-get: each case runs it with
# a PATH of nothing but the stand-ins and compares its exit status, its output and the
# apt-get calls it made.
#   check_ensure_deps.sh ENSURE_DEPS_SCRIPT
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# run_case NAME USER_ID MISSING_PACKAGES STAND_INS EXPECTED_STATUS EXPECTED_OUTPUT EXPECTED_CALLS
# STAND_INS lists the commands on the PATH (dpkg-query, id, apt-get); dpkg-query reports the
# packages in MISSING_PACKAGES as not installed, the others as installed.
run_case() {
  local name=$1 uid=$2 missing=$3 stand_ins=$4 want_status=$5 want_output=$6 want_calls=$7
  local bin=$work/$name
  mkdir -p "$bin"
  for command in $stand_ins; do
    case $command in
      dpkg-query)
        cat > "$bin/dpkg-query" <<STAND_IN
#!$BASH
# dpkg-query -W -f='\${Status}' PACKAGE
for package in $missing; do
  if [[ "\$3" == "\$package" ]]; then echo "dpkg-query: no packages found matching \$3" >&2; exit 1; fi
done
printf 'install ok installed'
STAND_IN
        ;;
      id) printf '#!%s\necho %s\n' "$BASH" "$uid" > "$bin/id" ;;
      apt-get) printf '#!%s\necho "apt-get $*" >> "%s/calls"\n' "$BASH" "$bin" > "$bin/apt-get" ;;
    esac
    chmod +x "$bin/$command"
  done
  local status=0 output calls=""
  output=$(PATH=$bin "$BASH" "$script" pkg-a pkg-b pkg-c 2>&1) || status=$?
  if [[ -f $bin/calls ]]; then calls=$(cat "$bin/calls"); fi
  if [[ $status != "$want_status" || $output != "$want_output" || $calls != "$want_calls" ]]; then
    echo "FAILED: $name"
    echo "  status $status, expected $want_status"
    echo "  output:"; sed 's/^/    /' <<<"$output"
    echo "  expected:"; sed 's/^/    /' <<<"$want_output"
    echo "  apt-get calls:"; sed 's/^/    /' <<<"$calls"
    echo "  expected:"; sed 's/^/    /' <<<"$want_calls"
    failures=$((failures + 1))
  fi
}

run_case no-dpkg 1000 "pkg-b" "id apt-get" 0 \
  "No dpkg-query here: not checking for the Debian packages pkg-a pkg-b pkg-c" ""
run_case all-installed 0 "" "dpkg-query id apt-get" 0 "" ""
run_case missing-as-user 1000 "pkg-b pkg-c" "dpkg-query id apt-get" 1 \
  "Missing build dependencies. Install them with:
  sudo apt-get install -y pkg-b pkg-c" ""
run_case missing-as-root 0 "pkg-c" "dpkg-query id apt-get" 0 \
  "Installing missing packages: pkg-c" \
  "apt-get update -qq
apt-get install -y -qq --no-install-recommends pkg-c"
run_case missing-as-root-without-apt 0 "pkg-a" "dpkg-query id" 1 \
  "Missing packages: pkg-a; no apt-get here to install them" ""

if [[ $failures -ne 0 ]]; then
  exit 1
fi
echo "tools/ensure-deps.sh: all cases as expected"
