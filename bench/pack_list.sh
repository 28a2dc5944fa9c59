#!/usr/bin/env bash
# The pack tool's list on a pack of 1 GiB whose 8 rows all name one 1 GiB
# range (a sparse file, so it takes no disk), timed from outside with GNU
# time: the seconds and the largest resident size are printed. list reads
# no entry, so neither grows with the entries' sizes; the script exits 1
# when the run takes a second or more, or 100 MB or more.
#
#   bench/pack_list.sh [BUILD_DIR]      (default build/)
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/pack-list.XXXXXX")
trap 'rm -rf "$work"' EXIT

rows=8
data_at=$((3 + 40 * rows + 32))
end=$((data_at + (1 << 30) - 1))
{
  printf 'DP\001'
  for i in $(seq 1 $rows); do
    printf 'entry%d' "$i" | head -c 32
    head -c $((32 - ${#i} - 5)) /dev/zero
    printf '%08x%08x' "$data_at" "$end" | xxd -r -p
  done
  head -c 32 /dev/zero
} > "$work/big.dpk"
truncate -s $((end + 1)) "$work/big.dpk"

/usr/bin/time -f '%e %M' -o "$work/time" "$bin/varnolt_pack_tool" list "$work/big.dpk" \
  > "$work/out"
status=$?
read -r seconds kib < "$work/time"
printf 'list of %d rows over one 1 GiB range: %s s, %s MB peak, exit status %d, %d lines\n' \
  "$rows" "$seconds" $((kib / 1024)) "$status" "$(wc -l < "$work/out")"
[ "$status" -eq 0 ] && [ "$(wc -l < "$work/out")" -eq "$rows" ] &&
  awk -v s="$seconds" -v k="$kib" 'BEGIN { exit !(s < 1 && k < 100 * 1024) }'
