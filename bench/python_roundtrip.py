"""The same round trip as `varnelo-cli convert` with Python's csv module, for comparison."""
import csv
import sys

with open(sys.argv[1], newline="", encoding="latin-1") as source:
    rows = list(csv.reader(source))
with open(sys.argv[2], "w", newline="", encoding="latin-1") as target:
    csv.writer(target, lineterminator="\r\n").writerows(rows)
