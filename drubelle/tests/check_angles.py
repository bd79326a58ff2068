#!/usr/bin/python3
"""RaToHours and DecToDegrees of every sample record against astropy's sexagesimal parsing."""
import sys

from astropy.coordinates import Angle
import astropy.units as u

from drtool_check import EDGE, SAMPLE, drtool

TOLERANCE_DEG = 1e-9


def main():
    worst = 0.0
    count = 0
    for path in (SAMPLE, EDGE):
        rows = drtool("angles", "--catalog", path).stdout.decode("latin-1").splitlines()[1:]
        for row in rows:
            record, ra_hours, dec_degrees = row.split(",")
            ra = Angle(f"{record[0:2]}h{record[2:4]}m{record[4:8]}s")
            dec = Angle(f"{record[8:11]}d{record[11:13]}m{record[13:15]}s")
            worst = max(worst, abs(float(ra_hours) - ra.hour) * 15, abs(float(dec_degrees) - dec.degree))
            count += 1
    print(f"{count} records, worst difference {worst:.3g} deg")
    # The sign belongs to the whole angle, "-00" degrees included.
    assert abs(Angle("-00d30m00s").degree + 0.5) < TOLERANCE_DEG
    sys.exit(0 if count > 9093 and worst <= TOLERANCE_DEG else 1)


if __name__ == "__main__":
    main()
