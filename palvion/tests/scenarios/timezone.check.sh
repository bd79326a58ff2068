# Under zones east and west of UTC, in and out of daylight time, the start-up bytes equal what
# Python's own time functions give: hour, minute, second, month, day, year - 2000 at 325-330
# (the clock within 5 s), the standard zone's hours east at 331, the daylight flag at 332.
for zone in 'EST5EDT,M3.2.0,M11.1.0' 'CET-1CEST,M3.5.0,M10.5.0/3' \
            'AEST-10AEDT,M10.1.0,M4.1.0/3' 'XST3XDT,M10.1.0,M2.3.0' 'UTC0'; do
  TZ=$zone "$pvhost" "$library" "$scenario" > zone.txt
  TZ=$zone /usr/bin/python3 - zone.txt <<'PY' || exit 1
import sys, time
values = [int(l.split('=')[1]) for l in open(sys.argv[1]) if l.startswith('readSeep=')]
now = time.time()
utc, local = time.gmtime(now), time.localtime(now)
want_zone = (-time.timezone // 3600) & 0xFF
assert values[6] == want_zone, f'zone byte {values[6]} != {want_zone}'
assert values[7] == (1 if local.tm_isdst > 0 else 0), f'daylight {values[7]}'
assert values[3:6] == [utc.tm_mon, utc.tm_mday, utc.tm_year - 2000], values
seconds = values[0] * 3600 + values[1] * 60 + values[2]
assert abs(seconds - (utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec)) <= 5, values
PY
done
