#!/usr/bin/perl
# Splits the console log of a boot-disk run (what the DOS services sent to
# port E9h or COM1) into the programs' own outputs.
#
#   perl console-log.pl LOG OUTDIR
#
# The DOS services frame every program (boot/dosserv.S):
#   ">>> " run-list line CR LF, the program's bytes, CR LF "<<< " result CR LF
# then "<<< INT 13h functions: LIST" CR LF (the INT 13h functions the
# program called), and end the run with "<<< Done, status S" CR LF, or stop
# early with "<<< Boot failed: reason" CR LF. Writes, for the Nth program
# (from 1):
#   OUTDIR/N.line    the run-list line
#   OUTDIR/N.out     exactly the bytes the program wrote to handles 0-2
#   OUTDIR/N.result  "exit CODE", "exception TEXT", "notrun REASON" or
#                    "incomplete" (the log ends inside the program)
#   OUTDIR/N.int13   LIST, as "02 08 15 (12 calls)" or "none" (no file when
#                    the line is missing)
# and OUTDIR/count (the number of programs) and OUTDIR/status ("done S",
# "bootfailed REASON" or "incomplete").
use strict;
use warnings;

my ($log_path, $dir) = @ARGV;
die "usage: console-log.pl LOG OUTDIR\n" unless defined $dir;
my $log = '';
if (open(my $fh, '<:raw', $log_path)) {
    local $/;
    $log = <$fh> // '';
    close $fh;
}

sub put {
    my ($name, $text) = @_;
    open(my $out, '>:raw', "$dir/$name") or die "console-log: cannot write $dir/$name: $!\n";
    print $out $text;
    close $out or die "console-log: cannot write $dir/$name: $!\n";
}

my $n = 0;
my $pos = 0;
my $status = 'incomplete';
while (1) {
    my $start = index($log, ">>> ", $pos);
    last if $start < 0;
    if ($start > 0 && substr($log, $start - 1, 1) ne "\n") {
        $pos = $start + 4;
        next;
    }
    my $eol = index($log, "\r\n", $start);
    last if $eol < 0;
    $n++;
    put("$n.line", substr($log, $start + 4, $eol - $start - 4));
    my $body = $eol + 2;
    my $end = index($log, "\r\n<<< ", $body);
    if ($end < 0) {
        put("$n.out", substr($log, $body));
        put("$n.result", "incomplete\n");
        $pos = length($log);
        last;
    }
    put("$n.out", substr($log, $body, $end - $body));
    my $result_end = index($log, "\r\n", $end + 2);
    $result_end = length($log) if $result_end < 0;
    my $result = substr($log, $end + 6, $result_end - $end - 6);
    if ($result =~ /^Exit code: (\d+)$/) {
        put("$n.result", "exit $1\n");
    } elsif ($result =~ /^CPU exception (.*)$/) {
        put("$n.result", "exception $1\n");
    } elsif ($result =~ /^Not run: (.*)$/) {
        put("$n.result", "notrun $1\n");
    } else {
        put("$n.result", "incomplete\n");
    }
    $pos = $result_end + 2;
    my $fn_tag = "<<< INT 13h functions: ";
    if ($pos <= length($log) && substr($log, $pos, length $fn_tag) eq $fn_tag) {
        my $fn_end = index($log, "\r\n", $pos);
        if ($fn_end >= 0) {
            put("$n.int13", substr($log, $pos + length $fn_tag, $fn_end - $pos - length $fn_tag) . "\n");
            $pos = $fn_end + 2;
        }
    }
}
my $tail = substr($log, $pos > length($log) ? length($log) : $pos);
if ($log =~ /(?:^|\n)<<< Boot failed: ([^\r\n]*)\r\n/) {
    $status = "bootfailed $1";
} elsif ($tail =~ /(?:^|\n)<<< Done, status (\d)\r\n/) {
    $status = "done $1";
}
put("count", "$n\n");
put("status", "$status\n");
exit 0;
