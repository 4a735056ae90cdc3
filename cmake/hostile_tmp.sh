#!/bin/sh
# hostile_tmp.sh <folder> <command> [<arguments>...]: makes <folder> anew as a shared /tmp looks on
# a machine where other programs left things behind, then runs the command with TMPDIR set to it.
set -eu
tmp=$1
shift
if [ -d "$tmp/locked" ]; then
    chmod u+rwx "$tmp/locked"
fi
rm -rf "$tmp"
mkdir -p "$tmp/other-program"
# A FIFO nobody writes: opening it to read waits for ever.
mkfifo "$tmp/fifo.png" "$tmp/other-program/pipe"
# Links that never end or lead out of the folder.
ln -s /dev/zero "$tmp/zero"
ln -s /dev/zero "$tmp/other-program/session.log"
ln -s / "$tmp/root"
/usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$tmp/other-program/socket"
mkdir "$tmp/locked"
chmod 000 "$tmp/locked"
TMPDIR=$tmp
export TMPDIR
exec "$@"
