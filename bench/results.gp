# The bench's one figure: the overshoot of each command per delay (median, with the maximum
# as the error bar) and the key-to-exit latency of every key against when it was typed.
# bench/run calls it as: gnuplot -e "data='DIR'; out='FILE'" bench/results.gp, DIR holding
# what bench/report.py writes for it: overshoot.dat, keys.dat and goals.gp (the key goal).
load data."/goals.gp"
set terminal pngcairo size 1400,560 font "sans,10"
set output out
set multiplot layout 1,2

set title "Wait overshoot: wall time minus delay (median; bar to the maximum)"
set style data histogram
set style histogram errorbars gap 2 lw 1
set style fill solid 0.7 border -1
set boxwidth 0.9
set logscale y
set ylabel "ms (log scale)"
set grid ytics
set key top left font ",9"
set yrange [0.1:*]
plot for [i=0:4] data."/overshoot.dat" using 2+2*i:2+2*i:3+2*i:xtic(1) title columnheader(2+2*i)

unset logscale y
set yrange [0:300]
set xrange [0:5]
set style data points
set title "Key to exit through a pseudo-terminal (5 s wait, one key each)"
set xlabel "moment the key was typed (s into the wait)"
set ylabel "ms from the key to the end"
set arrow 1 from 0,250 to 5,250 nohead dt 2 lc rgb "gray40"
set arrow 2 from 0,key_goal_ms to 5,key_goal_ms nohead dt 3 lc rgb "red"
set label 1 "250 ms poll" at 0.1,243 font ",8"
set label 2 sprintf("goal %g ms", key_goal_ms) at 0.1,key_goal_ms + 7 font ",8" tc rgb "red"
set key top right
plot data."/keys.dat" index 0 using 1:2 pt 7 ps 0.8 title "snoozlet 5", \
     data."/keys.dat" index 1 using 1:2 pt 5 ps 0.8 title "bash read -t 5 -n 1 -s"
unset multiplot
