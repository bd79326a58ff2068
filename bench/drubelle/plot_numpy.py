#!/usr/bin/python3
"""The viewer's plot coordinates of a whole star list with numpy; prints ms per frame.

usage: plot_numpy.py CATALOG  (the peer of drubelle_plot_bench: whole sky, 12000 x 7200 twips)"""
import sys
import time

import numpy as np


def main():
    data = np.frombuffer(open(sys.argv[1], "rb").read(), dtype="S1")
    records = data[: len(data) // 33 * 33].reshape(-1, 33)[:9093, :32].view("S32").ravel()
    text = records.astype(str)

    def column(a, b):
        return np.array([t[a:b] for t in text], dtype=float)

    ra = column(0, 2) + (column(2, 4) + column(4, 8) / 60) / 60
    sign = np.where(np.array([t[8] == "-" for t in text]), -1.0, 1.0)
    dec = column(8, 11) + sign * (column(11, 13) + column(13, 15) / 60) / 60
    mag, pm_ra, pm_dec = column(15, 20), column(20, 26), column(26, 32)
    width, height, ra0, ra_range, dec0, dec_range = 12000, 7200, 0, 24, 90, 180
    kx = (width - 2200) * 0.98 / ra_range
    ky = (height - 100) * 0.98 / dec_range

    def frame(years):  # all of it every frame, as the viewer does
        x = (width + 2200) / 2 - (ra - (2 * ra0 + ra_range) / 2) * kx * np.cos(dec * np.pi / 180)
        y = ky * (dec0 - dec) + 100
        x = np.rint(x - kx * (years * pm_ra / 3600 / 15))
        y = np.rint(y - ky * (years * pm_dec / 3600))
        return x, y, 75 - 10 * mag

    frames = 200
    frame(0)
    start = time.perf_counter()
    for i in range(1, frames + 1):
        frame(1000.0 * i)
    print(f"{(time.perf_counter() - start) * 1000 / frames:.3f}")


if __name__ == "__main__":
    main()
