#!/usr/bin/env bash
# Loads the hosted schema into a throwaway PostgreSQL cluster on loopback and checks its policies.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
# The server of the release's postgresql metapackage (its version is the release's own), else the
# newest one installed.
bindir="${PG_BINDIR:-}"
if [ -z "$bindir" ]; then
  version="$(dpkg-query -W -f='${Depends}' postgresql 2>/dev/null | grep -o 'postgresql-[0-9]*' | head -1 | cut -d- -f2 || true)"
  if [ -n "$version" ] && [ -x "/usr/lib/postgresql/$version/bin/initdb" ]; then
    bindir="/usr/lib/postgresql/$version/bin"
  else
    bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)"
  fi
fi
[ -x "$bindir/initdb" ] || { echo "no PostgreSQL server found (install the postgresql package)" >&2; exit 1; }

work="$(mktemp -d /tmp/tavro-pg-XXXXXX)"
chmod 755 "$work"
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  # PostgreSQL refuses to run as root.
  chown postgres "$work"
  run_as=(runuser -u postgres --)
fi
cleanup() {
  "${run_as[@]}" "$bindir/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

port="$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')"
# The C locale lower-cases ASCII only: names must fold the same whatever the machine's locale.
"${run_as[@]}" "$bindir/initdb" -D "$work/data" -U postgres -A trust --no-sync -E UTF8 --locale=C >"$work/initdb.log" 2>&1 \
  || { cat "$work/initdb.log"; exit 1; }
"${run_as[@]}" "$bindir/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 30 \
  -o "-c listen_addresses=127.0.0.1 -p $port -k $work -c fsync=off" start >/dev/null \
  || { cat "$work/server.log"; exit 1; }

# The client runs as the caller: the server's user may not read a checkout under a private home.
psql_run() {
  PGOPTIONS="-c client_min_messages=warning" "$bindir/psql" -X -q -h 127.0.0.1 -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 "$@"
}
psql_run -f "$here/platform.sql"
for migration in "$root"/supabase/migrations/*.sql; do
  psql_run -f "$migration"
done
psql_run -f "$here/policy_checks.sql"
node "$here/name-cases.mjs" >"$work/name_checks.sql"
psql_run -f "$work/name_checks.sql"
