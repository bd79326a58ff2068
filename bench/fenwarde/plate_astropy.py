#!/usr/bin/python3
"""The peer of fenwarde_plate: astropy's all_pix2world and all_world2pix on the same million
points of the same survey header; prints "pix_to_sky_s=" and "sky_to_pix_s=".

usage: plate_astropy.py HEADER N  (N x N points over the image and half its size around it)"""
import sys
import time
import warnings

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

warnings.simplefilter("ignore")
header = fits.Header.fromstring(open(sys.argv[1]).read())
n = int(sys.argv[2])
wcs = WCS(header)
w, h = header["NAXIS1"], header["NAXIS2"]
i = np.arange(n * n)
x = -w / 2 + 2 * w * (i % n) / (n - 1)
y = -h / 2 + 2 * h * (i // n) / (n - 1)
start = time.perf_counter()
ra, dec = wcs.all_pix2world(x, y, 0)
middle = time.perf_counter()
wcs.all_world2pix(ra, dec, 0)
end = time.perf_counter()
print(f"pix_to_sky_s={middle - start:.6f}")
print(f"sky_to_pix_s={end - middle:.6f}")
