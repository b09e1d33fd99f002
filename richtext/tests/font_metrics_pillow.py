"""Font metrics as FreeType gives them through Pillow, for the rich-text tests.

Usage: font_metrics_pillow.py metrics <input> <output>. Each input line is

    <font file> <pixels per em> <text in hex>

and the output line for it is "<ascent> <descent> <width>": the ascent and
descent of the face at that size and the width of the text, the sum of its
characters' advances (no kerning), rounded to whole pixels.
"""
import sys

try:
    from PIL import ImageFont
except ImportError:
    sys.exit(3)


def measure(line):
    path, ppem, text_hex = line.split()
    font = ImageFont.truetype(path, int(ppem), layout_engine=ImageFont.Layout.BASIC)
    ascent, descent = font.getmetrics()
    text = bytes.fromhex(text_hex).decode("cp1252")
    width = sum(font.getlength(ch) for ch in text)
    return "%d %d %d" % (ascent, descent, round(width))


def main():
    _, mode, input_path, output_path = sys.argv
    if mode != "metrics":
        sys.exit(2)
    with open(input_path) as f:
        lines = [l for l in f.read().splitlines() if l.strip()]
    with open(output_path, "w") as out:
        for line in lines:
            out.write(measure(line) + "\n")


if __name__ == "__main__":
    main()
