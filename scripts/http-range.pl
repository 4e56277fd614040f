#!/usr/bin/perl
# One HTTP/1.1 connection on standard input and output that serves a fixed
# set of files read-only, with byte ranges (Range: bytes=A-B, A-, -N), as
# iPXE's SAN drives read them. Meant to be started by QEMU's user
# networking for each connection of the guest (guestfwd=...-cmd:...), so
# it listens on no port: it ends when the guest closes the connection,
# after 60 s without a request, or at the first malformed request.
#
# Usage: http-range.pl LIST
#   LIST: lines "NAME PATH"; GET /NAME (or HEAD) serves PATH. NAME is
#   letters, digits, ".", "_" and "-"; nothing else can be asked for.
#
# Answers: 200 (whole file), 206 (one range), 404 (not listed), 405 (a
# method other than GET and HEAD), 416 (a range outside the file), 400.
# Files are opened read-only; nothing is ever written or created.
use strict;
use warnings;
use Fcntl qw(O_RDONLY);

die "usage: http-range.pl LIST\n" unless @ARGV == 1;
my %files;
open(my $list, '<', $ARGV[0]) or die "http-range: cannot read $ARGV[0]: $!\n";
while (my $line = <$list>) {
    chomp $line;
    next if $line eq '';
    my ($name, $path) = $line =~ /^([A-Za-z0-9._-]+) (.+)$/ or die "http-range: bad line in $ARGV[0]\n";
    $files{$name} = $path;
}
close $list;

binmode STDIN;
binmode STDOUT;
$| = 1;
$SIG{ALRM} = sub { exit 0 };
$SIG{PIPE} = 'IGNORE';

sub reply {
    my ($status, $headers, $keep) = @_;
    my $text = "HTTP/1.1 $status\r\n";
    $text .= "$_\r\n" for @$headers;
    $text .= "Connection: " . ($keep ? "keep-alive" : "close") . "\r\n\r\n";
    print STDOUT $text or exit 0;
}

sub fail_with {
    my ($status, $keep) = @_;
    reply($status, ["Content-Length: 0"], $keep);
    exit 0 unless $keep;
}

while (1) {
    alarm 60;
    my $request = <STDIN>;
    exit 0 unless defined $request;
    my %header;
    while (1) {
        my $h = <STDIN>;
        exit 0 unless defined $h;
        $h =~ s/\r?\n\z//;
        last if $h eq '';
        my ($k, $v) = $h =~ /^([A-Za-z0-9-]+):\s*(.*?)\s*$/ or fail_with("400 Bad Request", 0);
        $header{lc $k} = $v;
    }
    alarm 0;
    $request =~ s/\r?\n\z//;
    my ($method, $target, $version) = $request =~ m{^([A-Z]+) (\S+) HTTP/(1\.[01])$}
        or fail_with("400 Bad Request", 0);
    my $keep = $version eq '1.1';
    $keep = 0 if lc($header{connection} // '') eq 'close';
    $keep = 1 if lc($header{connection} // '') eq 'keep-alive';
    if ($method ne 'GET' && $method ne 'HEAD') { fail_with("405 Method Not Allowed", 0); }
    my ($name) = $target =~ m{^/([A-Za-z0-9._-]+)$};
    if (!defined $name || !exists $files{$name}) { fail_with("404 Not Found", $keep); next; }
    sysopen(my $fh, $files{$name}, O_RDONLY) or do { fail_with("404 Not Found", $keep); next; };
    binmode $fh;
    my $size = (stat $fh)[7];
    my ($first, $last) = (0, $size - 1);
    my $status = "200 OK";
    my @headers = ("Accept-Ranges: bytes");
    if (defined $header{range}) {
        my ($a, $b) = $header{range} =~ /^bytes=(\d*)-(\d*)$/;
        if (!defined $a || ($a eq '' && $b eq '')) { close $fh; fail_with("400 Bad Request", 0); }
        if ($a eq '') {             # the last B bytes
            $first = $b >= $size ? 0 : $size - $b;
        } else {
            $first = $a;
            $last = $b if $b ne '' && $b < $last;
        }
        if ($size == 0 || $first > $last || $first >= $size) {
            close $fh;
            reply("416 Range Not Satisfiable", ["Content-Range: bytes */$size", "Content-Length: 0"], $keep);
            exit 0 unless $keep;
            next;
        }
        $status = "206 Partial Content";
        push @headers, "Content-Range: bytes $first-$last/$size";
    }
    my $length = $size == 0 ? 0 : $last - $first + 1;
    push @headers, "Content-Type: application/octet-stream", "Content-Length: $length";
    reply($status, \@headers, $keep);
    if ($method eq 'GET' && $length > 0) {
        sysseek($fh, $first, 0) or exit 0;
        my $left = $length;
        while ($left > 0) {
            my $want = $left > 65536 ? 65536 : $left;
            my $got = sysread($fh, my $buf, $want);
            exit 0 unless $got;
            print STDOUT $buf or exit 0;
            $left -= $got;
        }
    }
    close $fh;
    exit 0 unless $keep;
}
