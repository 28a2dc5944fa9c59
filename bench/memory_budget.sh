#!/usr/bin/env bash
# Music modules and documents at and past the memory budget, played by the
# whole program and timed from outside: for each case a pack and its module
# are written, the player is started in their directory, Start is pressed
# (windowed, music on, SDL's dummy audio driver) and the seconds from the
# press to the player's exit are printed with its exit status, its largest
# resident size and its last line. Nothing is asserted: these are
# measurements.
#
#   bench/memory_budget.sh [BUILD_DIR]      (default build/)
#
# Needs perl (with Compress::Zlib), xdotool and GNU time; starts Xvfb when
# there is no display. Large modules are written sparse where they hold
# zeros; the largest case takes some 700 MB of disk while it runs.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}" && pwd)
source "$here/play_pack.bash"

# make_demo DIR MUSIC [DEMO_EXTRA]: loading.xmlz and demo.xmlz of one
# 3-second layer drawing an empty scene, the demo's music element naming
# MUSIC; DEMO_EXTRA, a perl expression, is parsed after the music element.
make_demo() {
  perl - "$@" <<'EOF'
use strict;
use Compress::Zlib;
my ($dir, $music, $extra) = @ARGV;
sub blob { my $x = shift; return pack("V", length $x) . compress($x); }
sub document {
  my $x = '<?xml version="1.0"?>';
  my @sections = ('', '', '', '', '', '', '', '', '', '<s/>',
    '<t><l id="1" space_before="0" length="300" offset="0" type="0" posx="0" posy="0" posz="0" '
    . 'rotx="0" roty="0" rotz="0" pers="0"/></t><t/><t/><t/>');
  $x .= "<section$_>$sections[$_ - 1]</section$_>" for 1 .. 11;
  return $x . "<music file=\"$music\"/>" . ($_[0] ? eval $extra : '');
}
mkdir $dir unless -d $dir;
for (['loading.xmlz', document(0)], ['demo.xmlz', document(1)]) {
  open my $f, '>', "$dir/$_->[0]" or die "$dir/$_->[0]: $!";
  binmode $f;
  print $f blob($_->[1]);
  close $f;
}
EOF
}

# make_xm PATH SAMPLES LENGTH [WRAP]: an XM module of one 64-row pattern and
# SAMPLES instruments of one 8-bit sample of LENGTH bytes each, left as
# zeros (sparse). With WRAP, one instrument of SAMPLES 16-bit stereo samples
# whose stated sizes step the loader's offset back by 16 bytes, over
# LENGTH bytes of data.
make_xm() {
  perl - "$@" <<'EOF'
use strict;
my ($path, $samples, $length, $wrap) = @ARGV;
open my $f, '>', $path or die "$path: $!";
binmode $f;
my $instruments = $wrap ? 1 : $samples;
print $f "Extended Module: ", "x" x 20, "\x1a", "y" x 20, pack("v", 0x104);
print $f pack("Vvvvvvvvv", 276, 1, 0, 4, 1, $instruments, 1, 6, 125), "\0" x 256;
print $f pack("VCvv", 9, 0, 64, 5), "\x31\x01\0\0\0";
my $sample = sub { my ($stated, $type) = @_;
  return pack("VVVCCCCCC", $stated, 0, 0, 64, 0, $type, 128, 0, 0) . "s" x 22; };
for my $i (1 .. $instruments) {
  my $count = $wrap ? $samples : 1;
  print $f pack("V", 263), "i" x 22, "\0", pack("vV", $count, 40), "\0" x 230;
  print $f $wrap ? $sample->(0xfffffff0, 0x30) x $count : $sample->($length, 0);
  seek($f, $length, 1) or die;
}
print $f "\0" x 600;
close $f;
EOF
}

# make_mmcmp PLAIN PACKED: PLAIN packed by MMCMP in stored blocks of 1 MB,
# one sub-block each (what libmodplug unpacks as written).
make_mmcmp() {
  perl - "$@" <<'EOF'
use strict;
my ($plain, $packed) = @ARGV;
open my $in, '<', $plain or die "$plain: $!";
binmode $in;
my $data = do { local $/; <$in> };
close $in;
my $size = length $data;
my $block = 1 << 20;
my $blocks = int(($size + $block - 1) / $block);
my $at = 24 + 4 * $blocks;
my ($table, $body) = ('', '');
for my $k (0 .. $blocks - 1) {
  my $part = substr($data, $k * $block, $block);
  my $n = length $part;
  $table .= pack("V", $at + length $body);
  $body .= pack("VVVvvvvVV", $n, $n, 0, 1, 0, 0, 0, $k * $block, $n) . $part;
}
open my $out, '>', $packed or die "$packed: $!";
binmode $out;
print $out "ziRCONia", pack("vvvVVCC", 14, 0x1310, $blocks, $size, 24, 0, 0), $table, $body;
close $out;
EOF
}

# pack DIR [ENTRY=PATH...]: x.dpk of the two documents and the entries.
pack() {
  local w=$1
  shift
  (cd "$w" && "$bin/varnolt_pack_tool" create x.dpk loading.xmlz demo.xmlz "$@" >/dev/null)
}

n=0
begin() { # description
  n=$((n + 1))
  mkdir -p "$work/$n"
  printf '%-66s ' "$1:"
}
finish() {
  play_timed "$work/$n" aa music
  rm -rf "$work/$n"
}

begin "a module of 3 samples of 16 MB (48 MB)"
make_xm "$work/$n/m.xm" 3 16000000 && make_demo "$work/$n" m.xm && pack "$work/$n" && finish

begin "a module of 13 samples of 16 MB (208 MB), filling what is left"
make_xm "$work/$n/m.xm" 13 16000000 && make_demo "$work/$n" m.xm && pack "$work/$n" && finish

begin "a module of 20 samples of 16 MB (320 MB), past what is left"
make_xm "$work/$n/m.xm" 20 16000000 && make_demo "$work/$n" m.xm && pack "$work/$n" && finish

begin "a module of 44 samples of 16 MB (704 MB)"
make_xm "$work/$n/m.xm" 44 16000000 && make_demo "$work/$n" m.xm && pack "$work/$n" && finish

begin "1.5 GB of zeros as the module"
truncate -s 1500000000 "$work/$n/m.xm" && make_demo "$work/$n" m.xm && pack "$work/$n" && finish

begin "the pack itself as the module, with an unused 1.5 GB entry"
truncate -s 1500000000 "$work/$n/big" && make_demo "$work/$n" x.dpk && pack "$work/$n" big &&
  finish

begin "16 MB of module read as 9 samples of 64 MB"
make_xm "$work/$n/m.xm" 9 16001000 wrap && make_demo "$work/$n" m.xm && pack "$work/$n" &&
  finish

begin "MMCMP: 8 samples of 16 MB (128 MB, near the most it unpacks), and its copy"
make_xm "$work/$n/plain" 8 16000000 && make_mmcmp "$work/$n/plain" "$work/$n/m.xm" &&
  rm "$work/$n/plain" && make_demo "$work/$n" m.xm && pack "$work/$n" && finish

begin "MMCMP: 16 MB read as 7 samples of 64 MB, near the budget"
make_xm "$work/$n/plain" 7 16001000 wrap && make_mmcmp "$work/$n/plain" "$work/$n/m.xm" &&
  rm "$work/$n/plain" && make_demo "$work/$n" m.xm && pack "$work/$n" && finish

begin "MMCMP: 16 MB read as 8 samples of 64 MB, past what is left"
make_xm "$work/$n/plain" 8 16001000 wrap && make_mmcmp "$work/$n/plain" "$work/$n/m.xm" &&
  rm "$work/$n/plain" && make_demo "$work/$n" m.xm && pack "$work/$n" && finish

begin "14.7 MB of elements of 182 one-character attributes"
make_demo "$work/$n" none '"<r>" . ("<a " . join("", (map { chr($_) . "=\x27\x27" }
  (65 .. 90, 95, 97 .. 122, 127 .. 255))[0 .. 181]) . "/>") x 20000 . "</r>"' &&
  pack "$work/$n" && finish

begin "14.7 MB of elements of 26 one-character attributes"
make_demo "$work/$n" none '"<r>" . ("<a " . join("", map { chr($_) . "=\x27\x27" } 97 .. 122)
  . "/>") x 137000 . "</r>"' && pack "$work/$n" && finish

begin "19 MB of elements of 1,024 attributes"
make_demo "$work/$n" none '"<r>" . ("<e" . join("", map { " a$_=\x27\x27" } 0 .. 1023)
  . "/>") x 2600 . "</r>"' && pack "$work/$n" && finish

begin "elements of 1,024 attributes at the comparison bound, and more"
make_demo "$work/$n" none '"<r>" . ("<e" . join("", map { " a$_=\x27\x27" } 0 .. 1023)
  . "/>") x 128 . ("<a b=\x27\x27/>") x 300000 . "</r>"' &&
  pack "$work/$n" && finish

begin "elements of 1,024 attributes of 400-character names at the bound"
make_demo "$work/$n" none '"<r>" . ("<e" . join("", map { " " . ("n" x 396) . "a$_=\x27\x27" }
  1000 .. 2023) . "/>") x 128 . "</r>"' && pack "$work/$n" && finish

begin "160,000 elements of 13 attributes, near the budget"
make_demo "$work/$n" none '"<r>" . ("<l" . join("", map { " a$_=\x2710\x27" } 1 .. 13)
  . "/>") x 160000 . "</r>"' && pack "$work/$n" && finish
