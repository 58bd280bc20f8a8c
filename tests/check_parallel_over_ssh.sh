#!/usr/bin/env bash
# The README's recipes of "Processing a whole dataset", run as written: the loop that writes
# one parameter file per pair, then the multi-host GNU parallel command, with host1 and host2
# both logins to an sshd that this test starts on a free port of 127.0.0.1 (host and client
# keys of its own, in a scratch directory). On the "remote" side every login gets a home
# directory of its own in the scratch directory and the built tolvane on its PATH. The four
# maps that come back for each of two pairs drawn by make_stereo_pair must equal, byte for
# byte, those of a local run, and no remote working directory may be left behind.
#
# Exits 77 (skipped), saying why, where sshd, ssh, GNU parallel or rsync is missing or sshd
# cannot start or be logged in to; with STEREO_REQUIRE_SSH_TEST=1 in the environment (as in
# .ci/run) such a skip fails instead.
#   check_parallel_over_ssh.sh TOLVANE MAKE_STEREO_PAIR README
set -euo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
tolvane=$(absolute "$1") make_stereo_pair=$(absolute "$2") readme=$3

skip() {
  if [[ ${STEREO_REQUIRE_SSH_TEST:-0} == 1 ]]; then
    echo "FAILED (STEREO_REQUIRE_SSH_TEST=1): $*"
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

sshd=$(command -v sshd || true)
if [[ -z $sshd && -x /usr/sbin/sshd ]]; then sshd=/usr/sbin/sshd; fi
[[ -n $sshd ]] || skip "no sshd (Debian package openssh-server)"
for tool in ssh ssh-keygen rsync parallel; do
  command -v "$tool" >/dev/null 2>&1 || skip "no $tool"
done
parallel --version 2>/dev/null | grep -q '^GNU parallel' || skip "parallel is not GNU parallel"

# Prints the README's shell block (```sh ... ```) that holds the text $1.
readme_block() {
  awk -v want="$1" '
    /^```/ {
      if (in_block) { if (found) { printf "%s", block; exit } in_block = 0 }
      else if ($0 == "```sh") { in_block = 1; block = ""; found = 0 }
      next
    }
    in_block { block = block $0 "\n"; if (index($0, want)) found = 1 }
  ' "$readme"
}
write_parameter_files=$(readme_block 'while read -r dir min max')
run_on_hosts=$(readme_block 'parallel --sshlogin host1,host2')
[[ -n $write_parameter_files ]] || { echo "FAILED: no parameter-file loop in $readme"; exit 1; }
[[ -n $run_on_hosts ]] || { echo "FAILED: no multi-host parallel command in $readme"; exit 1; }

dir=$(mktemp -d)
sshd_pid=
cleanup() {
  if [[ -n $sshd_pid ]]; then
    kill "$sshd_pid" 2>/dev/null || true
    wait "$sshd_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
user=$(id -un)

# The keys, the remote side's home directory and PATH, and the login that sets them up.
ssh-keygen -q -t ed25519 -N '' -C host -f "$dir/host_key"
ssh-keygen -q -t ed25519 -N '' -C client -f "$dir/client_key"
cp "$dir/client_key.pub" "$dir/authorized_keys"
mkdir -p "$dir/remote-home" "$dir/remote-bin"
ln -s "$tolvane" "$dir/remote-bin/tolvane"
cat >"$dir/remote-login" <<EOF
#!/bin/sh
# Every login to the test's sshd runs its command here (ForceCommand).
echo "\$SSH_ORIGINAL_COMMAND" >> "$dir/remote-commands.log"
HOME="$dir/remote-home"
PATH="$dir/remote-bin:\$PATH"
export HOME PATH
cd "\$HOME" || exit 1
exec /bin/bash -c "\$SSH_ORIGINAL_COMMAND"
EOF
chmod +x "$dir/remote-login"

# sshd needs its privilege separation directory when it runs as root.
if [[ $(id -u) -eq 0 && ! -d /run/sshd ]]; then
  mkdir -p -m 0755 /run/sshd 2>/dev/null || skip "cannot make /run/sshd for sshd"
fi

write_sshd_config() {
  cat >"$dir/sshd_config" <<EOF
Port $1
ListenAddress 127.0.0.1
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
UsePAM no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AllowUsers $user
ForceCommand $dir/remote-login
PrintMotd no
MaxStartups 50
LogLevel VERBOSE
EOF
  cat >"$dir/ssh_config" <<EOF
Host host1 host2
  HostName 127.0.0.1
  Port $1
  User $user
  IdentityFile $dir/client_key
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  GlobalKnownHostsFile /dev/null
  BatchMode yes
  LogLevel ERROR
EOF
}

# Starts sshd in the foreground (-D) as a child of this script on a free port; tries a few
# ports in case another program takes one between the check and the bind.
started=0
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  if command -v ss >/dev/null 2>&1 && [[ -n $(ss -Hltn "sport = :$port" 2>/dev/null) ]]; then
    continue
  fi
  write_sshd_config "$port"
  "$sshd" -t -f "$dir/sshd_config" >"$dir/sshd.log" 2>&1 ||
    skip "sshd refuses its configuration: $(cat "$dir/sshd.log")"
  "$sshd" -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
  sshd_pid=$!
  for wait in $(seq 100); do
    if ! kill -0 "$sshd_pid" 2>/dev/null; then
      wait "$sshd_pid" 2>/dev/null || true
      sshd_pid=
      grep -q 'Address already in use' "$dir/sshd.log" && continue 2
      skip "sshd did not start: $(cat "$dir/sshd.log")"
    fi
    if ssh -F "$dir/ssh_config" host1 true >"$dir/ssh.log" 2>&1; then
      started=1
      break 2
    fi
    sleep 0.1
  done
  skip "no login to sshd on port $port: $(cat "$dir/ssh.log") / sshd: $(cat "$dir/sshd.log")"
done
[[ $started -eq 1 ]] || skip "no free port for sshd"

# GNU parallel logs in with this ssh command (to host1 and host2 of the ssh configuration);
# its own files go to a scratch home directory here.
export PARALLEL_SSH="ssh -F $dir/ssh_config"
export HOME=$dir/home
mkdir -p "$HOME/.parallel"
touch "$HOME/.parallel/will-cite"

# Two pairs of different sizes and ranges, their parameter files written by the README's loop,
# and a copy of both for the local run.
work=$dir/work
mkdir -p "$work/pairs/small" "$work/pairs/wide"
"$make_stereo_pair" 96 64 12 "$work/pairs/small" >/dev/null
"$make_stereo_pair" 120 72 20 "$work/pairs/wide" >/dev/null
printf '%s\n' "pairs/small 0 12" "pairs/wide 0 20" >"$work/pairs.txt"
(cd "$work" && bash -euo pipefail -c "$write_parameter_files")
cp -r "$work/pairs" "$dir/local-pairs"

if ! (cd "$work" && bash -euo pipefail -c "$run_on_hosts") >"$dir/parallel.log" 2>&1; then
  echo "FAILED: the README's parallel command:"
  cat "$dir/parallel.log"
  echo "sshd:"
  cat "$dir/sshd.log"
  exit 1
fi

failures=0
for pair in small wide; do
  (cd "$dir/local-pairs/$pair" && STEREO_THREADS=1 "$tolvane" tolvane_input.txt >/dev/null)
  for map in disp1.png disp2.png occ1.png occ2.png; do
    if [[ ! -f $work/pairs/$pair/$map ]]; then
      echo "FAILED: pairs/$pair/$map did not come back"
      failures=$((failures + 1))
    elif ! cmp -s "$work/pairs/$pair/$map" "$dir/local-pairs/$pair/$map"; then
      echo "FAILED: pairs/$pair/$map differs from the local run's"
      failures=$((failures + 1))
    fi
  done
done
# The jobs ran through the test's sshd, and --cleanup left no remote working directory.
if ! grep -q . "$dir/remote-commands.log" 2>/dev/null; then
  echo "FAILED: nothing ran through the test's sshd"
  failures=$((failures + 1))
fi
left=$(find "$dir/remote-home" -mindepth 1 ! -path "$dir/remote-home/.parallel" \
         ! -path "$dir/remote-home/.parallel/tmp")
if [[ -n $left ]]; then
  echo "FAILED: left on the remote side:"
  echo "$left"
  failures=$((failures + 1))
fi
if [[ $failures -ne 0 ]]; then
  echo "parallel's output:"
  cat "$dir/parallel.log"
  exit 1
fi
echo "the README's parallel recipe over ssh (port $port): 2 pairs, 8 maps equal to a local run"
