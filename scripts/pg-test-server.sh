#!/bin/sh
# Throwaway PostgreSQL 15 server for the tests: pg-test-server.sh start|stop <dir>
# The server listens only on a Unix socket inside <dir>; data lives in <dir>/data with fsync off.
set -eu
cmd=$1
dir=$2
PGBIN=/usr/lib/postgresql/15/bin

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

stop_server() {
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
}

case "$cmd" in
start)
    stop_server
    mkdir -p "$dir"
    chmod 700 "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
    as_owner "$PGBIN/initdb" -D "$dir/data" -U postgres --auth=trust --encoding=UTF8 \
        --locale=C.UTF-8 --locale-provider=icu --icu-locale=ru-RU >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log"; exit 1; }
    as_owner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start -o \
        "-c listen_addresses='' -k $dir -p 5432 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
        >/dev/null || { cat "$dir/server.log"; exit 1; }
    echo "host=$dir port=5432 user=postgres dbname=postgres" >"$dir/conninfo.tmp"
    [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir/conninfo.tmp"
    mv "$dir/conninfo.tmp" "$dir/conninfo"
    chmod 755 "$dir"
    echo "PostgreSQL test server started in $dir"
    ;;
stop)
    stop_server
    echo "PostgreSQL test server stopped"
    ;;
*)
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
    ;;
esac
