#!/bin/sh
# Runs inside a terminal emulator, on the emulator's own terminal, one wait after another as
# the test asks for them, and records for each what the test checks.
#
#   waits_in_emulator.sh <command> <directory shared with the test>
#
# The test writes wait.<n> (the seconds, and "application" for application cursor keys, or
# "end"); this runs the command with those seconds and writes result.<n>: the status, the
# terminal's mode before and after (stty -g), what the next reader gets (in hex), and the
# cursor's column afterwards, which an echoed key would have moved from the line's start.
command=$1
dir=$2

# Ctrl+C ends the wait by its signal; this script goes on to the next wait. A handler, not
# an ignored signal: the command must start with SIGINT at its default action.
trap : INT

tty > "$dir/tty.new" && mv "$dir/tty.new" "$dir/tty"
n=0
while :; do
    n=$((n + 1))
    while [ ! -e "$dir/wait.$n" ]; do sleep 0.01; done
    read -r seconds keys < "$dir/wait.$n"
    [ "$seconds" = end ] && exit 0

    found=$(stty -g)
    [ "$keys" = application ] && printf '\033[?1h'
    printf '\r'
    "$command" "$seconds"
    status=$?
    after=$(stty -g)

    # Everything that is waiting, without waiting for more than a moment.
    stty -icanon -echo min 0 time 1
    left=$(dd bs=4096 count=1 2> /dev/null | od -An -tx1 | tr -d ' \n')
    # The cursor's position, as the terminal reports it: ESC [ row ; column R.
    stty min 0 time 10
    printf '\033[6n'
    report=$(dd bs=64 count=1 2> /dev/null | tr -d '\033')
    column=${report##*;}
    column=${column%%R*}
    stty "$found"
    [ "$keys" = application ] && printf '\033[?1l'
    printf '\r\n'

    printf 'status %s\nfound %s\nafter %s\nleft %s\ncolumn %s\n' \
        "$status" "$found" "$after" "$left" "$column" > "$dir/result.new"
    mv "$dir/result.new" "$dir/result.$n"
done
