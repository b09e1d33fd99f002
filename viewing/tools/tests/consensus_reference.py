"""Reference figures for the group review tests, from the data alone.

consensus: the spot groups of one replicate group by a union-find over the
pair matches: a connected set with two spots of one gel, or whose spots are
matched to two master spots, is ambiguous; the others count by their gels.
cv: the coefficient of variation (in percent) of a list of quantities.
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

    def union(a, b):
        ra, rb = find(a), find(b)
        if ra != rb:
            parent[rb] = ra

    for i, spots in enumerate(gels):
        for s in spots:
            parent[(i, s)] = (i, s)
    for i, a, j, b in data["pairs"]:
        if (i, a) in parent and (j, b) in parent:
            union((i, a), (j, b))
    master = {(i, s): m for i, s, m in data["master"]}
    sets = {}
    for node in parent:
        sets.setdefault(find(node), []).append(node)
    counts = [0] * (len(gels) + 1)
    for members in sets.values():
        seen = [g for g, _ in members]
        masters = {master[n] for n in members if n in master}
        if len(seen) != len(set(seen)) or len(masters) > 1:
            counts[len(gels)] += 1
        else:
            counts[len(set(seen)) - 1] += 1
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
