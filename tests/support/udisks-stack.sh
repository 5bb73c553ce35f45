#!/bin/sh
# A private UDisks2 stack: started by UDisksStack through
#   unshare --mount --net --propagation private -- sh udisks-stack.sh DIR RELAY DEVICE...
# this shell is the anchor of the new namespaces. Nothing it mounts is seen
# outside, and the mount namespace (with every mount in it) goes away with
# the last process in it. The network namespace keeps udev's netlink group
# of the stack (RELAY, which stands in for udevd) apart from the host's and
# from other stacks'; the bus is a socket in the file system and needs none.
#
# DIR (reachable by the test user) holds rules.d/, the polkit rules prepared
# by the caller; the script adds the bus configuration, bus/, the bus
# socket's folder, and udisksd.pid. When everything answers it creates DIR/ready, then stays
# until its standard input closes (the caller ended or died), and stops the
# daemons. Messages go to standard error, which the caller keeps in a log.
set -eu

dir=$1
relay=$2
shift 2
bus_socket=$dir/bus/system_bus_socket
daemons=

say() { echo "udisks-stack: $*" >&2; }
fail() {
    say "$*"
    exit 1
}

stop_daemons() {
    # Last started first: udisksd still talks to the bus while it ends.
    for pid in $daemons; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap stop_daemons EXIT
# A signal ends the script through exit, so that the daemons go with it.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# udisksd takes only block devices that udev has seen: give each card (and
# its partitions) the record udev would have written, and nothing else, so
# the system's own disks stay out of sight.
write_udev_records() {
    mkdir -p /run/udev/data
    now=$(awk '{ printf "%d", $1 * 1000000 }' /proc/uptime)
    for device in "$@"; do
        name=${device#/dev/}
        [ -f "/sys/class/block/$name/dev" ] || fail "no block device $device"
        for node in "/sys/class/block/$name" "/sys/class/block/$name/$name"*; do
            [ -f "$node/dev" ] || continue
            {
                echo "I:$now"
                blkid -o udev -p "/dev/${node##*/}" | sed 's/^/E:/'
            } >"/run/udev/data/b$(cat "$node/dev")"
        done
    done
}

# Debian's system bus, but on a socket of ours, in the foreground, as root,
# without activation (its helper is setuid and reads the real /run).
write_bus_config() {
    sed -e '/<user>/d' -e '/<fork\/>/d' -e '/<servicehelper>/d' \
        -e '/<standard_system_servicedirs\/>/d' -e '/<pidfile>/d' -e '/<syslog\/>/d' \
        -e "s|<listen>.*</listen>|<listen>unix:path=$bus_socket</listen>|" \
        -e 's|<includedir>system.d</includedir>|<includedir>/usr/share/dbus-1/system.d</includedir>|' \
        /usr/share/dbus-1/system.conf >"$dir/system-bus.conf"
    grep -q "unix:path=$bus_socket" "$dir/system-bus.conf" ||
        fail "no <listen> line to replace in /usr/share/dbus-1/system.conf"
}

wait_for_file() { # FILE SECONDS WHAT
    tries=$(($2 * 10))
    while [ ! -s "$1" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || fail "$3 within $2 s"
        sleep 0.1
    done
}

wait_for_block_objects() { # SECONDS DEVICE...
    tries=$(($1 * 10))
    shift
    for device in "$@"; do
        object="'/org/freedesktop/UDisks2/block_devices/${device#/dev/}'"
        until gdbus call --system --dest org.freedesktop.UDisks2 --object-path /org/freedesktop/UDisks2/Manager \
            --method org.freedesktop.UDisks2.Manager.GetBlockDevices '{}' 2>/dev/null | grep -qF "$object"; do
            tries=$((tries - 1))
            [ "$tries" -gt 0 ] || fail "udisksd did not show $object within $1 s"
            sleep 0.1
        done
    done
}

mount -t tmpfs -o mode=0755 cardtest-run /run
mount --bind "$dir/rules.d" /etc/polkit-1/rules.d
write_udev_records "$@"
write_bus_config
mkdir -p "$dir/bus"
chmod 0755 "$dir/bus"

# The waits add up to less than the minute that UDisksStack gives the start,
# so that the log names the step that failed.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$bus_socket"
dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nosyslog --print-address=3 3>"$dir/bus-address" </dev/null &
daemons="$! $daemons"
wait_for_file "$dir/bus-address" 10 "dbus-daemon did not listen on $bus_socket"

# polkitd gives up root for its own user, the one the bus lets own its name.
/usr/lib/polkit-1/polkitd </dev/null &
daemons="$! $daemons"
gdbus wait --system --timeout 15 org.freedesktop.PolicyKit1 ||
    fail "polkitd did not take org.freedesktop.PolicyKit1 within 15 s"

"$relay" </dev/null &
daemons="$! $daemons"
/usr/libexec/udisks2/udisksd </dev/null &
daemons="$! $daemons"
echo "$!" >"$dir/udisksd.pid"
gdbus wait --system --timeout 15 org.freedesktop.UDisks2 ||
    fail "udisksd did not take org.freedesktop.UDisks2 within 15 s"
wait_for_block_objects 15 "$@"

: >"$dir/ready"
read -r _ || true
