"""PyEphem's ephemeris rate for minor planets: prints objects per second."""
import random
import sys
import time

import ephem

count = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
rng = random.Random(1)
bodies = []
for _ in range(count):
    b = ephem.EllipticalBody()
    b._a, b._e = rng.uniform(1.8, 3.5), rng.uniform(0, 0.3)
    b._inc, b._Om, b._om, b._M = rng.uniform(0, 30), rng.uniform(0, 360), rng.uniform(0, 360), rng.uniform(0, 360)
    b._epoch = b._epoch_M = ephem.Date("2024/1/1")
    b._H, b._G = rng.uniform(10, 20), 0.15
    bodies.append(b)
start = time.perf_counter()
for b in bodies:
    b.compute("2025/6/1")
print(f"{count / (time.perf_counter() - start):.0f}")
