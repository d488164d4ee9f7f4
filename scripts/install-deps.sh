#!/usr/bin/env bash
# Installs the Debian 12 packages that the build, the suite and its tests need and that are missing.
# Idempotent: when everything is present it changes nothing and asks no registry.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev libgl-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  # the column updater and its tests
  unixodbc unixodbc-dev odbc-mariadb libsqliteodbc mariadb-server mariadb-client sqlite3
  # test hosts and the well-known peers the tests and benchmarks compare with
  iproute2 nftables iptables iputils-ping traceroute mtr-tiny procps psmisc netcat-openbsd jq
  bind9 bind9-dnsutils slapd ldap-utils efingerd openbsd-inetd poppler-utils
  snmpd snmp nmap nginx-light openssl chrony samba smbclient
  # the newer tools: SNMP, HTTPS, charts (their CMake package needs the OpenGL one), JSON, SMB browsing,
  # the keyring
  libssl-dev qt6-charts-dev libqt6opengl6-dev nlohmann-json3-dev libsmbclient-dev samba-dev qtkeychain-qt6-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
# The servers are started by the tests inside their own namespaces; keep the packages' own
# service start-up from running in the host's namespace while installing.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$policy"
  chmod +x "$policy"
  made_policy=1
fi
cleanup() { [ "$made_policy" -eq 1 ] && rm -f "$policy"; return 0; }
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
