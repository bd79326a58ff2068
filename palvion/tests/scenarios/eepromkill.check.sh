# A hundred times: start writing bytes, SIGKILL the host at a varying moment; the file is always
# 8192 bytes, and the byte written before every run is kept.
{
  echo 'enable 1 keys.img seep.bin 0'
  i=0
  while [ $i -lt 3000 ]; do echo "writeSeep $((i % 8192 + 16)) $((i % 251))"; i=$((i + 1)); done
} > writes.pvh
run=0
while [ $run -lt 100 ]; do
  "$pvhost" "$library" writes.pvh > /dev/null 2>&1 &
  sleep "0.$(printf '%02d' $((run * 7 % 30 + 5)))"
  kill -9 $! 2>/dev/null || true
  wait $! 2>/dev/null || true
  size=$(wc -c < seep.bin)
  [ "$size" -eq 8192 ] || { echo "run $run: seep.bin has $size bytes"; exit 1; }
  [ "$(od -An -tu1 -j1 -N1 seep.bin | tr -d ' ')" = 2 ] || { echo "run $run: byte 1 lost"; exit 1; }
  run=$((run + 1))
done
