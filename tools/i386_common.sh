# Sourced by the scripts that run 32-bit x86 Linux programs.

# Writes the smallest 32-bit x86 Linux program, _exit(0) through int 0x80.
write_i386_exit0() { # path
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5b\x00\x00\x00\x5b\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\x31\xdb\x31\xc0\x40\xcd\x80' >"$1"
  chmod +x "$1"
}

# Whether this machine runs 32-bit x86 code itself. Where binfmt_misc hands
# it to qemu-i386 (registered because the kernel cannot, or by hand, which
# takes precedence over the kernel's own loader), it runs emulated.
runs_i386_natively() {
  local entry=/proc/sys/fs/binfmt_misc/qemu-i386
  if [ -e "$entry" ] && [ "$(head -n 1 "$entry")" = enabled ]; then
    return 1
  fi
  local probe status
  probe=$(mktemp)
  write_i386_exit0 "$probe"
  "$probe" 2>/dev/null
  status=$?
  rm -f "$probe"
  return $status
}
