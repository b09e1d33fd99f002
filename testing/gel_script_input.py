"""The INPUT file of the gel scripts in testing/: "key value" lines."""


def read_input(path):
    keys = {}
    with open(path) as f:
        for line in f:
            parts = line.strip().split(None, 1)
            if len(parts) == 2:
                keys[parts[0]] = parts[1]
    return keys
