"""Plain model of the arbitrary, Boolean, matching and qualitative sets.

Usage: operand_sets_reference.py MODE INPUT OUTPUT

INPUT is JSON: "masterValid" (0/1 per master spot), "members" (each with
"matched" 0/1 per master spot: the partner exists and is valid in the
member, "sat" 0/1 per master spot: that partner is saturated, "q" its
quantity, "bg" the member's background, "group" its replicate group),
"sets" (name -> spot indexes of the operand sets) and "queries" (a list of
objects with "name" and "kind").

MODE "sets" writes one line per query: its name, ":" and the selected master
spot indexes in ascending order, each after a blank.
"""
import json
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(3)

f32 = np.float32


def boolean(q, sets, n):
    ids = q["operands"]
    acc = set(s for s in sets[ids[0]] if 0 <= s < n)
    method = q["method"]
    for name in ids[1:]:
        op = set(s for s in sets[name] if 0 <= s < n)
        if method == 0:
            acc = acc & op
        elif method == 1:
            acc = op - acc
        elif method == 2:
            acc = acc - op
        elif method == 3:
            acc = acc | op
        elif method == 4:
            acc = acc ^ op
    return sorted(acc)


def matching(q, data):
    valid = data["masterValid"]
    members = data["members"]
    m = len(members)
    n = len(valid)
    counts = [sum(mem["matched"][i] for mem in members) for i in range(n)]
    if q["method"] == 1:
        return [i for i in range(n) if valid[i] and counts[i] == m]
    if q["method"] == 3:
        unmatched = min(q["n"], m - 1)
        return [i for i in range(n) if valid[i] and counts[i] >= m - unmatched]
    k = q["member"]
    return [i for i in range(n)
            if valid[i] and members[k]["matched"][i] and counts[i] == 1]


def arbitrary(q, data):
    valid = data["masterValid"]
    members = data["members"]
    n = len(valid)
    if q["method"] == 1:
        mem = members[q["member"]]
        return [i for i in range(n) if mem["matched"][i]]
    return [i for i in range(n)
            if valid[i] and any(mem["matched"][i] and mem["sat"][i] for mem in members)]


def operand_cell(data, indexes, spot, est_sat):
    """Value, count of contributing members, missing flag and background of
    one operand: per gel for a single gel operand, averaged otherwise."""
    members = data["members"]
    bg = f32(sum(float(f32(members[k]["bg"])) for k in indexes) / len(indexes))
    if "gel" in data["_mode"]:
        mem = members[indexes[0]]
        if mem["matched"][spot]:
            return f32(mem["q"][spot]), 0, False, bg
        return f32(mem["bg"]), 0, True, bg
    total, n, sat_total, j, miss_total, k = 0.0, 0, 0.0, 0, 0.0, 0
    for idx in indexes:
        mem = members[idx]
        if mem["matched"][spot]:
            value = float(f32(mem["q"][spot]))
            if mem["sat"][spot]:
                sat_total += value
                j += 1
                if not est_sat:
                    continue
            total += value
            n += 1
        else:
            miss_total += float(f32(mem["bg"]))
            k += 1
    if n >= 1:
        return f32(total / n), n, k > 0, bg
    if j > 0:
        return f32(sat_total / j), 0, False, bg
    return (f32(miss_total / k) if k else f32(0)), 0, True, bg


def qualitative(q, data):
    valid = data["masterValid"]
    members = data["members"]
    if q["compare"] == "gels":
        data["_mode"] = "gel"
        a_idx, b_idx = [q["a"]], [q["b"]]
    else:
        data["_mode"] = "groups"
        a_idx = [k for k, mem in enumerate(members) if mem["group"] == q["a"]]
        b_idx = [k for k, mem in enumerate(members) if mem["group"] == q["b"]]
    factor = float(f32(q["factor"]))
    est_missing = q["estimateMissing"]

    def present(count, total):
        if est_missing:
            return total > 0 and count / total > 0.5
        return count == total or q["compare"] == "gels"

    out = []
    for i in range(len(valid)):
        if not valid[i]:
            continue
        va, ca, ma, bga = operand_cell(data, a_idx, i, q["estimateSaturated"])
        vb, cb, mb, bgb = operand_cell(data, b_idx, i, q["estimateSaturated"])
        ta = f32(float(bga) * factor)
        tb = f32(float(bgb) * factor)
        if q["method"] == 0:
            chosen = mb and va >= ta and cb == 0 and present(ca, len(a_idx))
        else:
            chosen = ma and vb >= tb and ca == 0 and present(cb, len(b_idx))
        if chosen:
            out.append(i)
    return out


def main():
    mode, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
    if mode != "sets":
        sys.exit(2)
    with open(src) as f:
        data = json.load(f)
    n = len(data["masterValid"])
    lines = []
    for q in data["queries"]:
        kind = q["kind"]
        if kind == "boolean":
            spots = boolean(q, data["sets"], n)
        elif kind == "matching":
            spots = matching(q, data)
        elif kind == "arbitrary":
            spots = arbitrary(q, data)
        else:
            spots = qualitative(q, data)
        lines.append(q["name"] + ":" + "".join(" %d" % s for s in spots))
    with open(dst, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
