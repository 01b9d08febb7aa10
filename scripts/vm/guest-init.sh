#!/bin/sh
# /init of the test guest: mounts what the kernel offers, loads the USB, FTDI
# and 9p modules, mounts the host's shared folders read-only and runs the
# guest's test script from them. Always powers the guest off at the end.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
for m in $(cat /lib/modules/order); do
    insmod "/lib/modules/$m.ko" 2>/dev/null || echo "@@VM insmod $m failed"
done
opts=trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose
mount -t 9p -o "$opts" hostusr /host || echo "@@VM cannot mount the host's /usr"
mount -t 9p -o "$opts" build /build || echo "@@VM cannot mount the build folder"
mount -t 9p -o "$opts" src /src || echo "@@VM cannot mount the source folder"
if [ -f /src/scripts/vm/guest-tests.sh ]; then
    sh /src/scripts/vm/guest-tests.sh
else
    echo "@@VM no guest-tests.sh in the shared source folder"
fi
echo "@@VM done"
sync
poweroff -f
