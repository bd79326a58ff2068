#!/usr/bin/python3
"""drtool print: the window on a PDF page, checked with poppler's pdftotext and pdfinfo."""
import os
import re
import subprocess
import sys
import tempfile

from drtool_check import SAMPLE, drtool


def main():
    with tempfile.TemporaryDirectory() as scratch:
        pdf = os.path.join(scratch, "window.pdf")
        drtool("print", "--catalog", SAMPLE, "--ra", 4, "--ra-range", 2, "--dec", 10, "--dec-range", 20,
               "--increment", 10000, "--steps", 10, "--ticks", 3, "--trail", "--pdf", pdf)
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, check=True).stdout.decode()
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, check=True).stdout.decode()
        missing = [t for t in ("Load stars", "Magnitude", "Increment (yrs)", "Time steps (sec)", "Trail")
                   if t not in text]
        size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", info)
        pages = re.search(r"Pages:\s+(\d+)", info)
        landscape = size and float(size.group(1)) > float(size.group(2))
        print("missing texts:", missing, "| page:", size and size.group(0), "| pages:", pages and pages.group(1))
        # A failing print leaves no file behind.
        bad = os.path.join(scratch, "bad.pdf")
        run = drtool("print", "--catalog", os.path.join(scratch, "none.dat"), "--ra", 4, "--ra-range", 2,
                     "--dec", 10, "--dec-range", 20, "--pdf", bad, check=False)
        failed_cleanly = run.returncode == 1 and b"File not found" in run.stderr and not os.path.exists(bad)
        print("failure leaves no file:", failed_cleanly)
        sys.exit(0 if not missing and landscape and pages.group(1) == "1" and failed_cleanly else 1)


if __name__ == "__main__":
    main()
