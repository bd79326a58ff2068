# tour.txt and bad.txt for the tour scenarios.
. "${scenario%/*}/tour.setup.sh"
