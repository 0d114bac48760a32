# SPDX-License-Identifier: MIT
# plot_per_key.gp - the per-key cost plot of docs/performance.md from the
# CSV that kvz_bench --kvz_csv=FILE writes.
#
#   gnuplot -e "csv='per_key.csv'; png='docs/performance-per-key.png'" bench/plot_per_key.gp
if (!exists("csv")) csv = 'per_key.csv'
if (!exists("png")) png = 'performance-per-key.png'
set terminal pngcairo size 1400,600 noenhanced font ",10"
set output png
set datafile separator ","
set key outside bottom center horizontal
set logscale y
set grid ytics
set ylabel "ns per read (log scale)"
set xlabel "read: keys whose entry node is a tree, then leaf-rooted keys, then keys 0x1001/0x1002 per paper size"
set title "Cost of one plain read per key against a branch-free binary search of the RootIndex plus the copy of the answer"
plot csv every ::1 using 0:3 with points pt 7 ps 0.6 title "plain read, one call", \
     csv every ::1 using 0:4 with points pt 6 ps 0.6 title "plain read, two calls", \
     csv every ::1 using 0:5 with lines lw 1.5 title "binary search + copy"
