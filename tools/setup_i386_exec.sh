#!/usr/bin/env bash
# Lets this machine run 32-bit x86 Linux programs (wine's 32-bit loader is
# one): where the kernel cannot, qemu-i386 is registered with binfmt_misc.
set -euo pipefail
. "$(dirname "$0")/i386_common.sh"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
[ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && exit 0
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
write_i386_exit0 "$probe/exit0"
if "$probe/exit0" 2>/dev/null; then exit 0; fi
if [ ! -x /usr/bin/qemu-i386 ]; then
  echo "32-bit x86 programs do not run here and /usr/bin/qemu-i386 (qemu-user) is missing" >&2
  exit 1
fi
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
  $sudo mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
fi
printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' |
  $sudo tee /proc/sys/fs/binfmt_misc/register >/dev/null
"$probe/exit0" || { echo "32-bit x86 programs still do not run after registering qemu-i386" >&2; exit 1; }
