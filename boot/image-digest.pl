#!/usr/bin/perl
# Prints a description of a disk image that changes whenever its contents
# change, and that costs only the data actually stored: the size, then for
# each data extent (SEEK_DATA .. SEEK_HOLE) its offset, its length and its
# bytes. Piped into sha256sum this gives a SHA-256 digest of the image that
# takes seconds even for a sparse image of hundreds of GiB; a write into a
# hole allocates blocks and so changes the extent list, a write into data
# changes the bytes. Where the file system cannot report holes the whole
# file counts as one extent (then the digest reads every byte).
#
#   perl image-digest.pl IMAGE | sha256sum
use strict;
use warnings;

my $SEEK_DATA = 3;
my $SEEK_HOLE = 4;

my $path = shift @ARGV or die "usage: image-digest.pl IMAGE\n";
open(my $fh, '<:raw', $path) or die "image-digest: cannot open $path: $!\n";
my $size = -s $fh;
binmode STDOUT;
print "size $size\n";

sub copy_range {
    my ($from, $length) = @_;
    print "data $from $length\n";
    sysseek($fh, $from, 0) or die "image-digest: seek in $path: $!\n";
    my $left = $length;
    while ($left > 0) {
        my $want = $left > 1048576 ? 1048576 : $left;
        my $got = sysread($fh, my $buffer, $want);
        die "image-digest: read of $path: $!\n" unless defined $got;
        die "image-digest: $path ended early\n" if $got == 0;
        print $buffer;
        $left -= $got;
    }
}

my $pos = 0;
my $first = sysseek($fh, 0, $SEEK_DATA);
if (!defined $first && !$!{ENXIO}) {
    # No hole reporting here: every byte is data.
    copy_range(0, $size) if $size > 0;
    exit 0;
}
while ($pos < $size) {
    my $data = sysseek($fh, $pos, $SEEK_DATA);
    last unless defined $data;          # ENXIO: only a hole is left
    $data = 0 + $data;                  # "0 but true"
    my $hole = sysseek($fh, $data, $SEEK_HOLE);
    $hole = defined $hole ? 0 + $hole : $size;
    copy_range($data, $hole - $data);
    $pos = $hole;
}
exit 0;
