# The thread and descriptor counts after the cycles equal those before them.
counts=$(grep -E '^(threads|fds)=' output.txt | paste -sd' ')
set -- $counts
[ "$1 $2" = "$3 $4" ] && [ "$1 $2" = "$5 $6" ] || { echo "left behind: $counts"; exit 1; }
