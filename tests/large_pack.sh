#!/usr/bin/env bash
# A pack of 3 GiB, past the 2 GiB that a 32-bit signed offset reaches:
# written, listed and extracted by the pack tool, with every offset, size and
# byte checked against fixed values, so that each build passing it writes and
# reads such packs identically. Then a pack that would pass 4 GiB, refused.
# Sparse source files; still several GiB are written, so it runs only when
# VARNOLT_LARGE_TESTS is set (otherwise it reports itself skipped).
set -u
if [ -z "${VARNOLT_LARGE_TESTS:-}" ]; then
  echo "large_pack: skipped (set VARNOLT_LARGE_TESTS=1 to run it)"
  exit 77
fi
bin=${VARNOLT_BINARY_DIR:?}
run=${VARNOLT_RUN:-}
tool=$bin/varnolt_pack_tool
failures=0
passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/large-pack.XXXXXX")
trap 'rm -rf "$work"' EXIT
gib=$((1 << 30))
if [ "$(df -P -k "$work" | awk 'NR == 2 { print $4 }')" -lt $((8 * 1024 * 1024)) ]; then
  echo "FAIL: $work needs 8 GiB of free space"
  exit 1
fi

# Sparse files of the given size with a marker at each end.
sparse() { # path, size, name
  truncate -s "$2" "$1"
  printf 'first bytes of %s' "$3" | dd of="$1" conv=notrunc status=none
  printf 'last bytes of %s' "$3" | dd of="$1" bs=1 seek=$(($2 - 14 - ${#3})) conv=notrunc status=none
}
mkdir "$work/in"
for name in a b c; do sparse "$work/in/$name" "$gib" "$name"; done
printf 'the entry past 3 GiB\n' > "$work/in/tail"

# 1. Written: the table's offsets (big-endian, inclusive ends) and the bytes.
if $run "$tool" create "$work/big.dpk" "$work/in/a" "$work/in/b" "$work/in/c" "$work/in/tail" \
     > "$work/out" 2>&1; then pass; else fail "create:"; cat "$work/out"; fi
table_end=$((3 + 4 * 40 + 32))
size=$(stat -c %s "$work/big.dpk")
[ "$size" = $((table_end + 3 * gib + 21)) ] && pass || fail "pack is $size bytes"
row() { # index: "start end" as stored
  od -An -tu1 -j $((3 + 40 * $1 + 32)) -N 8 "$work/big.dpk" |
    awk '{ printf "%.0f %.0f\n", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}
for k in 0 1 2; do
  want="$((table_end + k * gib)) $((table_end + (k + 1) * gib - 1))"
  [ "$(row $k)" = "$want" ] && pass || fail "row $k holds $(row $k), not $want"
done
want="$((table_end + 3 * gib)) $((table_end + 3 * gib + 20))"
[ "$(row 3)" = "$want" ] && pass || fail "row 3 holds $(row 3), not $want"
# The same bytes from every build.
sum=$(md5sum < "$work/big.dpk" | cut -d' ' -f1)
[ "$sum" = "91a4ac24e28e41a0775f687227c130e9" ] && pass || fail "pack checksum $sum"

# 2. Listed: every entry read back whole.
if $run "$tool" list "$work/big.dpk" > "$work/list" 2>&1; then pass; else fail "list failed"; fi
printf 'a %d\nb %d\nc %d\ntail 21\n' "$gib" "$gib" "$gib" | cmp -s - "$work/list" && pass ||
  { fail "list printed:"; cat "$work/list"; }

# 3. Extracted: the same files as went in.
if $run "$tool" extract "$work/big.dpk" "$work/x" > "$work/out" 2>&1; then pass; else
  fail "extract:"; cat "$work/out"; fi
for name in a b c tail; do
  cmp -s "$work/in/$name" "$work/x/$name" && pass || fail "extracted $name differs"
  rm -f "$work/x/$name"
done
rm -f "$work/big.dpk"

# 4. An entry of the largest size after the first two GiB would put its last
#    bytes past 0xffffffff: refused, and no pack left behind.
sparse "$work/in/e" $((2 * gib - 1)) e
$run "$tool" create "$work/over.dpk" "$work/in/a" "$work/in/b" "$work/in/e" > "$work/out" 2>&1
status=$?
[ "$status" = 1 ] && pass || fail "create past 4 GiB exited with $status"
grep -qxF "Pack \"$work/over.dpk\" would grow past 4 GiB at entry \"e\"." "$work/out" && pass ||
  { fail "create past 4 GiB printed:"; cat "$work/out"; }
[ ! -e "$work/over.dpk" ] && pass || fail "a pack past 4 GiB was left behind"

echo "large_pack: $passes passed, $failures failed"
[ "$failures" = 0 ]
