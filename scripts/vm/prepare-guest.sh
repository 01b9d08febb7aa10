#!/usr/bin/env bash
# Builds the test guest from Debian's packages into a cache folder (default
# build-vm/): the uncompressed 6.1 kernel, the modules the guest loads (USB
# host controllers, the kernel's FTDI serial driver, 9p for the shared
# folders) and a busybox initramfs whose /init is scripts/vm/guest-init.sh.
# Installs what it needs first (as root, or through sudo). Quick when the
# cache is already there; remove the folder to build it anew.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache="${VORN_VM_CACHE:-$here/../../build-vm}"
mkdir -p "$cache"
cache="$(cd "$cache" && pwd)"

packages=(qemu-system-x86 busybox-static xz-utils)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "vm: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq -o DPkg::Lock::Timeout=600
    $sudo apt-get install -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The newest plain amd64 build of the 6.1 kernel the archive offers; the
# cache keeps the one it was made with until it is removed.
if [ ! -s "$cache/vmlinux" ] || [ ! -d "$cache/modules" ]; then
    pkg="$(apt-cache search --names-only '^linux-image-6\.1\.[0-9.-]*-amd64$' | awk '{print $1}' |
        grep -v -e cloud -e rt- | sort -V | tail -1)"
    if [ -z "$pkg" ]; then
        apt-get update -qq || true
        pkg="$(apt-cache search --names-only '^linux-image-6\.1\.[0-9.-]*-amd64$' | awk '{print $1}' |
            grep -v -e cloud -e rt- | sort -V | tail -1)"
    fi
    [ -n "$pkg" ] || { echo "vm: no linux-image-6.1.*-amd64 package in the archive" >&2; exit 1; }
    echo "vm: fetching $pkg"
    work="$(mktemp -d)"
    trap 'rm -rf "$work"' EXIT
    (cd "$work" && apt-get download -qq -o APT::Sandbox::User=root "$pkg" >/dev/null)
    dpkg -x "$work"/*.deb "$work/root"
    vmlinuz="$(ls "$work"/root/boot/vmlinuz-*)"
    # The bzImage carries an xz stream; the bare kernel inside boots faster
    # (QEMU starts it through its PVH note).
    offset="$(LC_ALL=C grep -obUaP '\xfd\x37\x7a\x58\x5a\x00' "$vmlinuz" | head -1 | cut -d: -f1)"
    tail -c +"$((offset + 1))" "$vmlinuz" | xz -dc 2>/dev/null >"$work/vmlinux" || true
    [ -s "$work/vmlinux" ] || { echo "vm: cannot unpack the kernel from $vmlinuz" >&2; exit 1; }
    kver="$(basename "$vmlinuz" | sed 's/^vmlinuz-//')"
    rm -rf "$cache/modules"
    mkdir -p "$cache/modules"
    for m in usb-common usbcore xhci-hcd xhci-pci ehci-hcd uhci-hcd usbserial ftdi_sio \
        virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci \
        netfs fscache 9pnet 9pnet_virtio 9p; do
        f="$(find "$work/root/lib/modules/$kver" -name "$m.ko*" | head -1)"
        [ -n "$f" ] || f="$(find "$work/root/lib/modules/$kver" -name "${m//-/_}.ko*" | head -1)"
        if [ -z "$f" ]; then echo "vm: module $m not in $pkg (built in?)"; continue; fi
        case "$f" in
        *.xz) xz -dc "$f" >"$cache/modules/$m.ko" ;;
        *) cp "$f" "$cache/modules/$m.ko" ;;
        esac
        echo "$m" >>"$cache/modules/order"
    done
    mv "$work/vmlinux" "$cache/vmlinux"
    echo "$pkg" >"$cache/kernel-package"
fi

# The initramfs is cheap: made anew whenever guest-init.sh is newer.
if [ ! -s "$cache/initramfs.cpio.gz" ] || [ "$here/guest-init.sh" -nt "$cache/initramfs.cpio.gz" ]; then
    root="$(mktemp -d)"
    mkdir -p "$root"/{bin,sbin,dev,proc,sys,tmp,host,build,src,lib/modules,etc}
    cp /bin/busybox "$root/bin/busybox"
    for app in $(/bin/busybox --list); do
        # busybox lists itself; a link of that name onto itself loops
        [ "$app" = busybox ] && continue
        ln -sf busybox "$root/bin/$app"
    done
    cp "$cache"/modules/* "$root/lib/modules/"
    cp "$here/guest-init.sh" "$root/init"
    chmod +x "$root/init"
    (cd "$root" && find . | /bin/busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$cache/initramfs.cpio.gz.new"
    mv "$cache/initramfs.cpio.gz.new" "$cache/initramfs.cpio.gz"
    rm -rf "$root"
fi
echo "$cache"
