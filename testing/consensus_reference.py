"""Reference figures of a group consensus, from the data alone.

consensus: the spot groups of one replicate group. A union-find over the
pair matches joins the valid spots of the group's gels; a connected set
with two spots of one gel, or whose spots are matched to two master spots,
is ambiguous. The other sets that are matched to one and the same master
spot are one group as long as their gels stay disjoint (the master sees
one protein where the pairs saw two). Printed: per number of gels the
groups found in that many, then the ambiguous ones.
cv: the coefficient of variation (in percent, "%.0f") of a list of
quantities, by the sample standard deviation.
"""
import json
import statistics
import sys


def consensus(data):
    gels = data["gels"]
    parent = {}

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for i, spots in enumerate(gels):
        for s in spots:
            parent[(i, s)] = (i, s)
    for i, a, j, b in data["pairs"]:
        if (i, a) in parent and (j, b) in parent:
            ra, rb = find((i, a)), find((j, b))
            if ra != rb:
                parent[rb] = ra
    master = {(i, s): m for i, s, m in data["master"]}
    sets = {}
    for node in sorted(parent):
        sets.setdefault(find(node), []).append(node)
    counts = [0] * (len(gels) + 1)
    # One master spot's sets, each as the set of its gels, in the order
    # of their first spots.
    by_master = {}
    for members in sorted(sets.values()):
        seen = [g for g, _ in members]
        masters = {master[n] for n in members if n in master}
        if len(seen) != len(set(seen)) or len(masters) > 1:
            counts[len(gels)] += 1
        elif masters:
            by_master.setdefault(masters.pop(), []).append(set(seen))
        else:
            counts[len(seen) - 1] += 1
    for groups in by_master.values():
        joined = []
        for seen in groups:
            for g in joined:
                if not g & seen:
                    g |= seen
                    break
            else:
                joined.append(set(seen))
        for g in joined:
            counts[len(g) - 1] += 1
    return " ".join(str(c) for c in counts)


def cv(data):
    values = [float(v) for v in data]
    return "%.0f" % (100.0 * statistics.stdev(values) / statistics.mean(values))


def main():
    mode, source, target = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(source) as f:
        data = json.load(f)
    result = consensus(data) if mode == "consensus" else cv(data)
    with open(target, "w") as f:
        f.write(result + "\n")


if __name__ == "__main__":
    main()
