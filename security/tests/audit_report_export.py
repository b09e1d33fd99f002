# Reads the audit report's tab export with Python's csv module and says what
# it holds: the title line, the column names, the entries (the rows whose
# Time field is set), whether they run in time order across the files with
# ties in the order of the files and, within a file, in the trail's order
# with none missing, how often the long comment line stands whole, and the
# last entry.
#   audit_report_export.py <file names joined by |> <export> <output>
import csv
import datetime
import sys

names, source, target = sys.argv[1:4]
files = names.split("|")
with open(source, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE))

out = ["title " + (rows[0][0] if rows and rows[0] else "")]
header = next(i for i, r in enumerate(rows) if r and r[0] == "Time")
columns = rows[header]
out.append("columns " + "|".join(columns))
col = {name: i for i, name in enumerate(columns)}
entries = [r for r in rows[header + 1:] if len(r) == len(columns) and r[0]]
out.append("entries %d" % len(entries))

problem = "ok"
last_key = None
next_in_file = [0] * len(files)
for r in entries:
    when = datetime.datetime.strptime(r[col["Time"]], "%Y-%m-%d/%H:%M:%S")
    step, n, fname = r[col["Description"]].split()
    n, f = int(n), int(fname[1:])
    key = (when, f, n)
    if r[col["File"]] != files[f]:
        problem = "file %r for %s" % (r[col["File"]], r[col["Description"]])
        break
    if n != next_in_file[f]:
        problem = "entry %d of f%d where %d was due" % (n, f, next_in_file[f])
        break
    next_in_file[f] += 1
    if last_key is not None and key <= last_key:
        problem = "%s after %s" % (key, last_key)
        break
    last_key = key
out.append("order " + problem)
out.append("per_file " + " ".join(str(c) for c in next_in_file))
long_line = "The gel shows a streak near the upper left edge"
out.append("long %d" % sum(1 for r in rows if len(r) == len(columns) and r[col["Comment"]] == long_line))
out.append("last " + (entries[-1][col["Description"]] if entries else ""))
with open(target, "w") as o:
    o.write("\n".join(out) + "\n")
