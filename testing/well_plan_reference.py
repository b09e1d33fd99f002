#!/usr/bin/python3
"""Which well each planned cut of a cut run goes into, worked out from the
planning rule alone.

usage: well_plan_reference.py plan INPUT OUTPUT

INPUT is JSON:
  {"pooled": bool,
   "spots": [{"spot": master spot, "cuts": [quantity or null per gel]}, ...],
   "plates": [{"number": n, "rows": r, "columns": c, "by_rows": bool,
               "used": [well index, ...]}, ...]}
"cuts" holds the quantity of each gel the spot is cut from, null where it is
not cut there; "spots" comes in the order of the table's rows.

The rule: the cuts waiting for a well are taken row by row (a pooled run
takes only the first gel of each spot, and that spot's other gels share its
well); they are ordered by gel, then by quantity, both ascending (ties keep
the row order); each takes the first free well of the first plate that has
one, wells counted along rows ("by_rows") or down columns.

OUTPUT: one line per cut, "spot gel plate row column", rows and columns
from 0, in spot then gel order.
"""
import json
import sys


def well_position(plate, index):
    rows, columns = plate["rows"], plate["columns"]
    if plate["by_rows"]:
        return index // columns, index % columns
    return index % rows, index // rows


def plan(data):
    waiting = []
    for order, spot in enumerate(data["spots"]):
        for gel, quantity in enumerate(spot["cuts"]):
            if quantity is None:
                continue
            waiting.append((gel, quantity, order, spot["spot"]))
            if data["pooled"]:
                break
    waiting.sort(key=lambda w: (w[0], w[1], w[2]))

    free = []
    for plate in data["plates"]:
        used = set(plate["used"])
        for index in range(plate["rows"] * plate["columns"]):
            if index not in used:
                free.append((plate, index))
    if len(free) < len(waiting):
        raise SystemExit("too few wells")

    wells = {}
    for (gel, _, _, spot), (plate, index) in zip(waiting, free):
        wells[(spot, gel)] = (plate["number"],) + well_position(plate, index)

    lines = []
    for spot in data["spots"]:
        first = None
        for gel, quantity in enumerate(spot["cuts"]):
            if quantity is None:
                continue
            key = (spot["spot"], gel)
            if data["pooled"]:
                if first is None:
                    first = wells[key]
                place = first
            else:
                place = wells[key]
            lines.append("%d %d %d %d %d" % ((spot["spot"], gel) + place))
    return lines


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "plan":
        raise SystemExit(__doc__)
    with open(sys.argv[2]) as f:
        data = json.load(f)
    with open(sys.argv[3], "w") as f:
        f.write("\n".join(plan(data)) + "\n")


if __name__ == "__main__":
    main()
