#!/usr/bin/env bash
# Scenes of many instances, played by the whole program and timed from
# outside: for each case a pack is written, the player is started in its
# directory, Start is pressed (windowed, music off) and the seconds from the
# press to the player's exit are printed with its exit status, its largest
# resident size and its last line. Nothing is asserted: these are timings.
#
#   bench/many_instances.sh [BUILD_DIR]      (default build/)
#
# Needs perl (with Compress::Zlib), xdotool and GNU time; starts Xvfb when
# there is no display. Every instance is a small triangle (about 10 x 10
# pixels in a 1024 x 768 window), drawn once per instance as the engine
# does.
set -u
source "$(dirname "$0")/play_demo.bash"

# make_pack DIR OBJECTS COUNT MODE SECONDS WHERE [MESHES]
#   MODE: row (an X Multiplier of COUNT), grid (COUNT x COUNT x 1), curve
#   (an X Multiplier whose count a constant curve holds at COUNT) or emptied
#   (a row of COUNT, then one of 0); WHERE:
#   demo or loading, the document whose scene has the objects (the other
#   one's scene is empty); MESHES: extra mesh items of 200,000 vertices
#   each, which make the demo document slow to load.
make_pack() {
  perl - "$@" <<'EOF'
use strict;
use Compress::Zlib;
my ($dir, $objects, $count, $mode, $seconds, $where, $meshes) = @ARGV;
$meshes ||= 0;
sub blob { my $x = shift; return pack("V", length $x) . compress($x); }
my $mesh = pack("V", 3) . pack("C", 1)
  . pack("f<*", 0.1, 0.1, 0, 0.112, 0.1, 0, 0.1, 0.112, 0)
  . pack("f<*", (0) x 6) . pack("f<*", (0, 0, 1) x 3) . pack("V*", 0, 1, 2);
my $big = pack("V", 200000) . pack("C", 1) . ("\0" x (200000 * 32)) . pack("V*", (0, 1, 2) x 100000);
sub value { return "<v type=\"$_[0]\" value=\"$_[1]\"/>"; }
sub document {
  my ($full, $big_meshes) = @_;
  my $place = join '', map { value("static", $_) } (0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0);
  my $mult = $mode eq 'curve' ? '<m type="1">' . value("dynamic", 1) . '</m>'
           : $mode eq 'grid' ? '<m type="0">' . value("static", $count) . value("static", $count)
                               . value("static", 1) . '</m>'
           : $mode eq 'emptied' ? '<m type="1">' . value("static", $count) . '</m>'
                                  . '<m type="1">' . value("static", 0) . '</m>'
           : '<m type="1">' . value("static", $count) . '</m>';
  my $object = "<o type=\"0\" object=\"1\" material=\"0\">$place$mult</o>";
  my $length = $seconds * 100;
  my @sections = (
    '', '', '<mesh filename="m"/>' . '<mesh filename="big"/>' x $big_meshes,
    '<c type="0" loop_type="0" loop_begin="0" loop_end="0"><s type="0" length="4000000000">'
      . "<a>$count</a></s></c>",
    '', '', '', '', '', $full ? '<s>' . ($object x $objects) . '</s>' : '<s/>',
    "<t><l id=\"1\" space_before=\"0\" length=\"$length\" offset=\"0\" type=\"0\" posx=\"0\" "
      . 'posy="0" posz="0" rotx="0" roty="0" rotz="0" pers="0"/></t><t/><t/><t/>');
  my $x = '<?xml version="1.0"?>';
  $x .= "<section$_>$sections[$_ - 1]</section$_>" for 1 .. 11;
  return $x;
}
mkdir $dir or die "$dir: $!";
for (['m', $mesh], ['big', $big], ['demo.xmlz', document($where eq 'demo', $meshes)],
     ['loading.xmlz', document($where eq 'loading', 0)]) {
  my $entry = blob($_->[1]);
  open my $f, '>', "$dir/$_->[0]" or die "$dir/$_->[0]: $!";
  binmode $f;
  print $f $entry;
  close $f;
}
EOF
}

n=0
case_() { # description, then make_pack's arguments after DIR
  local what=$1
  shift
  n=$((n + 1))
  make_pack "$work/$n" "$@" || return
  (cd "$work/$n" && "$bin/varnolt_pack_tool" create x.dpk m big loading.xmlz demo.xmlz \
     >/dev/null) || return
  printf '%-62s ' "$what:"
  play_demo "$work/$n" off
}

case_ "nothing to draw, 3 s" 0 0 row 3 demo
case_ "a 300 x 300 grid, 3 s" 1 300 grid 3 demo
case_ "50,000,000 in one object" 1 50000000 row 3 demo
case_ "256 objects of 65,536, 3 s" 256 65536 row 3 demo
case_ "1024 objects of 65,536, 3 s" 1024 65536 row 3 demo
case_ "256 objects of 65,536 in loading.xmlz, 1 s" 256 65536 row 1 loading
case_ "1024 objects of 65,536 in loading.xmlz, 1 s" 1024 65536 row 1 loading
case_ "256 objects of 65,536 from a curve, 3 s" 256 65536 curve 3 demo
case_ "1024 objects of 65,536 from a curve, 3 s" 1024 65536 curve 3 demo
case_ "the same in loading.xmlz, 1 s" 1024 65536 curve 1 loading
case_ "1024 objects of 50,000,000, then 0 of each, 3 s" 1024 50000000 emptied 3 demo
case_ "a slow demo.xmlz (20 meshes of 200,000 vertices), 1 s" 0 0 row 1 demo 20
case_ "the same, 1024 objects of 65,536 from a curve in loading.xmlz" 1024 65536 curve 1 loading 20
