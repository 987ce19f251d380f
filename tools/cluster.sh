#!/bin/sh
# A cluster on this machine for the chunked computations' tests: a
# single-node Slurm (slurmctld and slurmd, authenticated by munge) and two
# network hosts, each a network namespace with an sshd, on a bridge of
# their own, so that PSOCK workers run on "other hosts" whose links can be
# cut. Debian's packages start no daemon at install; this script starts and
# stops them by hand, and everything it writes is under build/cluster.
#
#   tools/cluster.sh start   installs what is missing (as root), starts the
#                            daemons and hosts, writes build/cluster/env
#   tools/cluster.sh stop    cancels every job, stops the daemons, removes
#                            the namespaces and the bridge
#
# build/cluster/env holds the variables the tests read (SLURM_CONF, USER,
# QUINTAREL_SLURM_TEMPLATE, QUINTAREL_NET_HOSTS, QUINTAREL_NET_KEY,
# QUINTAREL_NET_LINKS); the tests that need them are skipped without it.
set -eu
cd "$(dirname "$0")/.."
dir="$PWD/build/cluster"
bridge=qtbr0
hosts="qtn1 qtn2"
subnet=10.77.0

log() { echo "cluster: $*" >&2; }

install_missing() {
  debs="slurm-wlm slurmctld slurmd munge openssh-server openssh-client iproute2 r-cran-batchtools r-cran-future.batchtools"
  missing=""
  for d in $debs; do
    dpkg-query -W -f='${Status}' "$d" 2>/dev/null | grep -q "ok installed" || missing="$missing $d"
  done
  [ -z "$missing" ] && return 0
  log "installing$missing from Debian's archive"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

start_munge() {
  mkdir -p /run/munge /var/log/munge /var/lib/munge
  chown munge:munge /run/munge /var/log/munge /var/lib/munge
  [ -s /etc/munge/munge.key ] || {
    dd if=/dev/urandom bs=1 count=1024 of=/etc/munge/munge.key 2>/dev/null
    chown munge:munge /etc/munge/munge.key
    chmod 400 /etc/munge/munge.key
  }
  # A munged that was running before is the machine's own and stays; one
  # started here is stopped with the cluster.
  if ! munge -n 2>/dev/null | unmunge >/dev/null 2>&1; then
    su munge -s /bin/sh -c /usr/sbin/munged
    sleep 1
    cp /run/munge/munged.pid "$dir/munged.pid" 2>/dev/null || true
  fi
  munge -n | unmunge >/dev/null
}

start_slurm() {
  mkdir -p "$dir/state" "$dir/spool" "$dir/jobs"
  cpus=$(nproc)
  # Memory for the jobs: what the tests' chunks need, well below the machine's.
  cat >"$dir/slurm.conf" <<EOF
ClusterName=quintarel
SlurmctldHost=localhost(127.0.0.1)
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=8000 State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU_Memory
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ReturnToService=2
MpiDefault=none
SchedulerType=sched/backfill
KillWait=2
EOF
  # batchtools' own Slurm template takes resources by R names; this one
  # maps ncpus and memory (MB per CPU) to the job's request.
  cat >"$dir/slurm.tmpl" <<'EOF'
#!/bin/bash
#SBATCH --job-name=<%= job.name %>
#SBATCH --output=<%= log.file %>
#SBATCH --nodes=1
#SBATCH --cpus-per-task=<%= if (is.null(resources$ncpus)) 1L else resources$ncpus %>
#SBATCH --mem-per-cpu=<%= if (is.null(resources$memory)) 500L else resources$memory %>
Rscript -e 'batchtools::doJobCollection("<%= uri %>")'
EOF
  export SLURM_CONF="$dir/slurm.conf"
  slurmctld
  slurmd
  i=0
  until sinfo -h -o %t 2>/dev/null | grep -q idle; do
    i=$((i + 1))
    [ $i -le 30 ] || { log "slurmd did not come up"; cat "$dir/slurmd.log" >&2; exit 1; }
    sleep 1
  done
}

start_hosts() {
  ssh-keygen -q -t ed25519 -N "" -f "$dir/id" <<EOF >/dev/null 2>&1 || true
y
EOF
  mkdir -p /root/.ssh
  chmod 700 /root/.ssh
  touch /root/.ssh/authorized_keys
  grep -qF "$(cat "$dir/id.pub")" /root/.ssh/authorized_keys ||
    cat "$dir/id.pub" >>/root/.ssh/authorized_keys
  chmod 600 /root/.ssh/authorized_keys
  [ -f /etc/ssh/ssh_host_ed25519_key ] || ssh-keygen -A >/dev/null
  mkdir -p /run/sshd
  ip link add "$bridge" type bridge
  ip addr add "$subnet.1/24" dev "$bridge"
  ip link set "$bridge" up
  n=1
  addresses=""
  links=""
  for h in $hosts; do
    n=$((n + 1))
    ip netns add "$h"
    ip link add "$h-out" type veth peer name "$h-in"
    ip link set "$h-in" netns "$h"
    ip link set "$h-out" master "$bridge"
    ip link set "$h-out" up
    ip netns exec "$h" ip addr add "$subnet.$n/24" dev "$h-in"
    ip netns exec "$h" ip link set "$h-in" up
    ip netns exec "$h" ip link set lo up
    ip netns exec "$h" /usr/sbin/sshd -o PidFile="$dir/sshd-$h.pid" \
      -o PermitRootLogin=prohibit-password -o PasswordAuthentication=no \
      -o UseDNS=no
    addresses="$addresses $subnet.$n"
    links="$links $h-out"
  done
  for a in $addresses; do
    i=0
    until ssh -i "$dir/id" -o BatchMode=yes -o StrictHostKeyChecking=no \
          -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "root@$a" true; do
      i=$((i + 1))
      [ $i -le 20 ] || { log "no ssh to $a"; exit 1; }
      sleep 0.5
    done
  done
  echo "QUINTAREL_NET_HOSTS='$(echo $addresses)'" >>"$dir/env"
  echo "QUINTAREL_NET_LINKS='$(echo $links)'" >>"$dir/env"
  echo "QUINTAREL_NET_MASTER='$subnet.1'" >>"$dir/env"
  echo "QUINTAREL_NET_KEY='$dir/id'" >>"$dir/env"
}

stop_all() {
  if [ -f "$dir/slurm.conf" ]; then
    export SLURM_CONF="$dir/slurm.conf"
    scancel --user=root >/dev/null 2>&1 || true
    for d in slurmd slurmctld; do
      [ -f "$dir/$d.pid" ] && kill "$(cat "$dir/$d.pid")" 2>/dev/null || true
    done
  fi
  # The ssh clients of PSOCK workers on the hosts, and the workers, whose
  # connections a cut link may have left hanging.
  pkill -f -- "-i $dir/id" 2>/dev/null || true
  for h in $hosts; do
    [ -f "$dir/sshd-$h.pid" ] && kill "$(cat "$dir/sshd-$h.pid")" 2>/dev/null || true
    ip netns pids "$h" 2>/dev/null | xargs -r kill 2>/dev/null || true
    ip netns del "$h" 2>/dev/null || true
    ip link del "$h-out" 2>/dev/null || true
  done
  ip link del "$bridge" 2>/dev/null || true
  if [ -f "$dir/munged.pid" ]; then
    kill "$(cat "$dir/munged.pid")" 2>/dev/null || true
    rm -f "$dir/munged.pid"
  fi
  rm -f "$dir/env"
}

case "${1:-}" in
  start)
    if [ "$(id -u)" -ne 0 ]; then
      log "needs root (daemons, namespaces); the cluster tests will be skipped"
      exit 0
    fi
    stop_all
    install_missing
    mkdir -p "$dir"
    start_munge
    start_slurm
    {
      echo "SLURM_CONF='$dir/slurm.conf'"
      echo "USER='$(id -un)'"
      echo "QUINTAREL_SLURM_TEMPLATE='$dir/slurm.tmpl'"
    } >"$dir/env"
    start_hosts
    log "Slurm and two network hosts are up ($dir/env)"
    ;;
  stop)
    [ "$(id -u)" -eq 0 ] || exit 0
    stop_all
    ;;
  *)
    echo "usage: tools/cluster.sh start|stop" >&2
    exit 2
    ;;
esac
