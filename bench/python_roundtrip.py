"""The same round trip as `varnelo-cli convert` with Python's csv module, for comparison."""
import csv
import sys

# A field of hundreds of megabytes (the benchmark's one-cell file) is a field.
csv.field_size_limit(sys.maxsize)

with open(sys.argv[1], newline="", encoding="latin-1") as source:
    rows = list(csv.reader(source))
with open(sys.argv[2], "w", newline="", encoding="latin-1") as target:
    csv.writer(target, lineterminator="\r\n").writerows(rows)
