#!/usr/bin/python3
"""Reads an HTML fragment with Python's own html.parser and writes, one line
each, every start tag with its attributes (name=value) and the text."""
import sys
from html.parser import HTMLParser


class Lister(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines = []

    def handle_starttag(self, tag, attrs):
        self.lines.append("tag " + tag)
        for name, value in attrs:
            self.lines.append("attr %s=%s" % (name, value))

    def handle_data(self, data):
        if data.strip():
            self.lines.append("text " + data.strip())


def main():
    _mode, source, target = sys.argv[1:4]
    with open(source, encoding="utf-8") as f:
        parser = Lister()
        parser.feed(f.read())
        parser.close()
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(parser.lines) + "\n")


if __name__ == "__main__":
    main()
