#!/usr/bin/env bash
# Packs whose object tables are large or whose names are long, played by the
# whole program and timed from outside: for each case the sample demo's pack
# is rewritten, the player is started in its directory, Start is pressed
# (windowed, music off) and the seconds from the press to the player's exit
# are printed with its exit status, its largest resident size and its last
# line (bench/play_pack.bash). Nothing is asserted.
#
#   bench/pack_tables.sh [BUILD_DIR]      (default build/)
#
# Needs perl (with Compress::Zlib), xdotool and GNU time; starts Xvfb when
# there is no display.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}" && pwd)
source "$here/play_pack.bash"
"$bin/make_sample_demo" "$work/sample" --short > /dev/null || exit 1

# rewrite OUT FILLER A_ROWS BITMAP_NAME_LENGTH
#   FILLER rows named filler0000000 ... and A_ROWS rows of 40 'A' bytes go
#   before the sample's own rows; with BITMAP_NAME_LENGTH > 0 the first
#   bitmap of demo.xmlz names that many 'A' bytes.
rewrite() {
  perl - "$work/sample/sample.dpk" "$@" <<'EOF'
use strict;
use Compress::Zlib;
my ($in, $out, $filler, $a_rows, $name_length) = @ARGV;
open my $f, '<', $in or die "$in: $!";
binmode $f;
my $pack = do { local $/; <$f> };
close $f;
my @rows;
for (my $at = 3; substr($pack, $at, 1) ne "\0"; $at += 40) {
  my ($name, $start, $end) = unpack("Z32 N N", substr($pack, $at, 40));
  my $bytes = substr($pack, $start, $end - $start + 1);
  if ($name eq 'demo.xmlz' && $name_length > 0) {
    my $text = uncompress(substr($bytes, 4));
    my $long = 'A' x $name_length;
    $text =~ s/<bitmap filename="logo.tga"\/>/<bitmap filename="$long"\/>/ or die "no logo.tga";
    $bytes = pack("V", length $text) . compress($text);
  }
  push @rows, [$name, $bytes];
}
my $before = join('', map { pack("a32 N N", sprintf("filler%07d", $_), 0, 0) } 0 .. $filler - 1)
  . ('A' x (40 * $a_rows));
my $at = 3 + length($before) + 40 * @rows + 32;
my ($table, $data) = ("DP\x01" . $before, '');
for my $r (@rows) {
  $table .= pack("a32 N N", $r->[0], $at, $at + length($r->[1]) - 1);
  $at += length $r->[1];
  $data .= $r->[1];
}
open my $o, '>', $out or die "$out: $!";
binmode $o;
print $o $table, "\0" x 32, $data;
close $o;
EOF
}

n=0
case_() { # description, then rewrite's arguments after OUT
  local what=$1
  shift
  n=$((n + 1))
  mkdir "$work/$n"
  rewrite "$work/$n/x.dpk" "$@" || return
  printf '%-58s ' "$what:"
  play_timed "$work/$n" aa
}

case_ "the sample demo as it is" 0 0 0
case_ "1,000,000 filler rows before the entries (40 MB table)" 1000000 0 0
case_ "40,001-byte bitmap name over 2,000 rows of 'A'" 0 2000 40001
case_ "13,000,000 rows of 'A' (a 520 MB table)" 0 13000000 0
