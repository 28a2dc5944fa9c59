#!/usr/bin/env bash
# Frames at and past what one frame may draw, played by the whole program
# and timed from outside: for each case a pack is written, the player is
# started in its directory, Start is pressed (windowed, music off,
# antialiasing as the case says) and the seconds from the press to the
# player's exit are printed with its exit status, its largest resident size
# and its last line. Nothing is asserted: these are timings.
#
#   bench/frame_bounds.sh [BUILD_DIR] [CASE...]   (default build/, every case)
#
# Needs perl (with Compress::Zlib), xdotool and GNU time; starts Xvfb when
# there is no display. Cases name what they draw; `-aa` ones play with
# antialiasing on (the settings window's default). With escape_after=S in
# the environment, Escape is held from S seconds after Start on and the
# time the player takes to answer it is printed too.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}" && pwd)
shift $(( $# > 0 ? 1 : 0 ))
source "$here/play_pack.bash"

# make_pack DIR KEY=VALUE...
#   mesh=tri|pair|water|sliver|degenerate|quad  what each instance draws:
#     a triangle of about 12 x 12 pixels, two of them (a square), the
#     built-in water surface (5,046 indices) about 12 pixels wide, a mesh
#     of `triangles` triangles across the window and under a pixel high, or
#     of `triangles` degenerate triangles of one vertex, or a window-filling
#     quad;
#   width=W  the water's width, as a share of the window's (default 0.012);
#   objects=N count=C  N objects of an X Multiplier of C (default 1 and 1);
#   curve=1  the count comes from a constant curve;
#   tracks=T  the scene is shown on T tracks at once (default 1);
#   effect=1  every object is drawn under a 512 x 512 Effect 1 texture, at
#     its own time offset, so each one renders it again;
#   seconds=S  the layer's length (default 3);
#   where=demo|loading  the document whose scene has the objects;
#   meshes=M  extra meshes of 200,000 vertices, which make demo.xmlz slow
#     to load.
make_pack() {
  perl - "$@" <<'PERL'
use strict;
use Compress::Zlib;
my $dir = shift;
my %o = (mesh => 'tri', objects => 1, count => 1, curve => 0, tracks => 1, effect => 0,
         seconds => 3, where => 'demo', meshes => 0, triangles => 2000000, width => 0.012);
for (@ARGV) { my ($k, $v) = split /=/, $_, 2; die "unknown key $k" unless exists $o{$k}; $o{$k} = $v; }
sub blob { my $x = shift; return pack("V", length $x) . compress($x); }
sub mesh_blob {
  my ($pos, $idx) = @_;
  my $n = @$pos / 3;
  return pack("V", $n) . pack("C", 1) . pack("f<*", @$pos) . pack("f<*", (0) x (2 * $n))
    . pack("f<*", (0, 0, 1) x $n) . pack("V*", @$idx);
}
my %entries;
if ($o{mesh} eq 'pair') {
  $entries{m} = mesh_blob([0.1, 0.1, 0, 0.112, 0.1, 0, 0.112, 0.112, 0, 0.1, 0.112, 0],
                          [0, 1, 2, 0, 2, 3]);
} elsif ($o{mesh} eq 'quad') {
  $entries{m} = mesh_blob([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0], [0, 1, 2, 0, 2, 3]);
} elsif ($o{mesh} eq 'sliver') {
  $entries{m} = mesh_blob([0, 0.5, 0, 1, 0.5, 0, 1, 0.5000005, 0], [(0, 1, 2) x $o{triangles}]);
} elsif ($o{mesh} eq 'degenerate') {
  $entries{m} = pack("V", 1) . pack("C", 1) . pack("f<*", 0.5, 0.5, 0, 0, 0, 0, 0, 1)
    . ("\0" x (12 * $o{triangles}));
} else { # tri, and the entry the water's documents leave unused
  $entries{m} = mesh_blob([0.1, 0.1, 0, 0.112, 0.1, 0, 0.1, 0.112, 0], [0, 1, 2]);
}
$entries{big} = pack("V", 200000) . pack("C", 1) . ("\0" x (200000 * 32))
  . pack("V*", (0, 1, 2) x 100000);
sub value { return "<v type=\"$_[0]\" value=\"$_[1]\"/>"; }
sub document {
  my ($full, $big_meshes) = @_;
  my @place = $o{mesh} eq 'water' ? (0.1, 0.1, 0, -90, 0, 0, ($o{width} / 29) x 3) : (0, 0, 0, 0, 0, 0, 1, 1, 1);
  my $place = join '', map { value("static", $_) } (@place, 0);
  my $mult = $o{count} == 1 ? '' : $o{curve} ? '<m type="1">' . value("dynamic", 1) . '</m>'
                                  : '<m type="1">' . value("static", $o{count}) . '</m>';
  my $kind = $o{mesh} eq 'water' ? 1 : 0;
  my $material = $o{effect} ? 1 : 0;
  my $objects = '';
  for my $k (0 .. $o{objects} - 1) {
    my $offset = $o{effect} ? $k : 0;
    $objects .= "<o type=\"$kind\" object=\"1\" material=\"$material\">$place"
      . value("static", $offset) . "$mult</o>";
  }
  my $length = $o{seconds} * 100;
  my $layer = "<l id=\"1\" space_before=\"0\" length=\"$length\" offset=\"0\" type=\"0\" posx=\"0\" "
    . 'posy="0" posz="0" rotx="0" roty="0" rotz="0" pers="0"/>';
  my $tracks = join '', map { $_ <= $o{tracks} ? "<t>$layer</t>" : '<t/>' } 1 .. 4;
  my @sections = (
    '', '', '<mesh filename="m"/>' . '<mesh filename="big"/>' x $big_meshes,
    '<c type="0" loop_type="0" loop_begin="0" loop_end="0"><s type="0" length="4000000000">'
      . "<a>$o{count}</a></s></c>",
    '', $o{effect} ? '<e name="e" type="1" resolution="512x512" bpp="24"/>' : '', '',
    $o{effect} ? '<x type="6"><effect2d value="1"/></x>' : '',
    $o{mesh} eq 'water' ? '<g type="0"/>' : '',
    $full ? "<s>$objects</s>" : '<s/>', $tracks);
  my $x = '<?xml version="1.0"?>';
  $x .= "<section$_>$sections[$_ - 1]</section$_>" for 1 .. 11;
  return $x;
}
$entries{'demo.xmlz'} = document($o{where} eq 'demo', $o{meshes});
$entries{'loading.xmlz'} = document($o{where} eq 'loading', 0);
mkdir $dir or die "$dir: $!";
for my $name (keys %entries) {
  open my $f, '>', "$dir/$name" or die "$dir/$name: $!";
  binmode $f;
  print $f blob($entries{$name});
  close $f;
}
PERL
}

n=0
case_() { # name, description, aa or -, then make_pack's keys
  local name=$1 what=$2 aa=$3
  shift 3
  if [ ${#selected[@]} -gt 0 ] && [[ " ${selected[*]} " != *" $name "* ]]; then
    return
  fi
  n=$((n + 1))
  make_pack "$work/$n" "$@" || return
  printf '%-16s %-58s ' "$name" "$what:"
  play "$work/$n" "$aa"
}
selected=("$@")

# Static counts: past the bounds, refused at load.
case_ water-1m "the water as 1,000,000 instances" - mesh=water count=1000000
case_ water-100k "the water as 100,000 instances" - mesh=water count=100000
case_ water-100k-aa "the same, antialiasing on" aa mesh=water count=100000
case_ degenerate "2,000,000 degenerate triangles as 3,000 instances" - mesh=degenerate count=3000
case_ loading-water "the water as 60,000 instances in loading.xmlz" - mesh=water count=60000 where=loading seconds=1 meshes=20
case_ two-tracks "600,000 instances shown on two tracks" - count=600000 tracks=2
# At the bounds, and past them from curves: cut at draw.
case_ water-bound "the water as 1,585 instances (7,997,910 vertices)" - mesh=water count=1585
case_ water-bound-aa "the same, antialiasing on" aa mesh=water count=1585
case_ water-curve "the water as 100,000 instances from a curve" - mesh=water count=100000 curve=1
case_ water-curve-aa "the same, antialiasing on" aa mesh=water count=100000 curve=1
case_ squares-aa "1,000,000 squares of 2 triangles, antialiasing on" aa mesh=pair count=1000000
case_ degenerate-curve "2,000,000 degenerate triangles, 3,000 from a curve" - mesh=degenerate count=3000 curve=1
case_ loading-curve "60,000 water instances from a curve in loading.xmlz" - mesh=water count=60000 curve=1 where=loading seconds=1 meshes=20
case_ effects "a 512 x 512 effect under 1,024 objects, on 4 tracks" - effect=1 objects=1024 tracks=4 seconds=1
# Fill is not bounded.
case_ fill "20,000 window-filling quads" - mesh=quad count=20000 seconds=1
