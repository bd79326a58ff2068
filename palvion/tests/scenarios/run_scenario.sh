#!/bin/sh
# run_scenario.sh PVHOST LIBRARY SCENARIO.pvh FIRMWARE_DIR: runs the scenario in a private folder
# holding the test firmware images and one "fwInfo.dat" with all their records. NAME.setup.sh
# (optional) runs there first, NAME.check.sh (optional) after; the output must equal
# NAME.expected, where an expected "key=*" takes any value.
set -eu
pvhost=$1 library=$2 scenario=$3 firmware=$4
stem=${scenario%.pvh}
folder=$(mktemp -d "${TMPDIR:-/tmp}/pvscenario.XXXXXX")
trap 'rm -rf "$folder"' EXIT
cp "$firmware"/*.img "$folder"/
{
  ls "$firmware"/*.fwinfo | wc -l
  for record in "$firmware"/*.fwinfo; do tail -n +2 "$record"; done
} > "$folder/fwInfo.dat"
cd "$folder"
if [ -f "$stem.setup.sh" ]; then . "$stem.setup.sh"; fi
"$pvhost" "$library" "$scenario" > output.txt || { cat output.txt; exit 1; }
awk 'NR == FNR { want[FNR] = $0; next }
     { if (want[FNR] ~ /=\*$/ && index($0, "=")) sub(/=.*/, "=*"); print }' \
  "$stem.expected" output.txt > compared.txt
if ! diff -u "$stem.expected" compared.txt; then exit 1; fi
if [ -f "$stem.check.sh" ]; then . "$stem.check.sh"; fi
