"""What Python's codecs make of text files read by the program's rule.

Usage: text_files_reference.py read <input> <output>. The input holds one
file's bytes a line, in hex. For each the output has one line:

    text <hex>                 the Windows-1252 bytes the program holds
    refused <line> <U+XXXX>    a UTF-8 character Windows-1252 lacks, at its line

The rule: bytes that decode as UTF-8 (utf-8-sig: a byte-order mark dropped)
are encoded as cp1252; any other bytes stand as they are. Python's cp1252
leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined, where the program keeps the
C1 control of the same number; those are mapped here the program's way.
"""
import sys

C1_KEPT = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def line_of(text):
    return text.replace("\r\n", "\n").replace("\r", "\n").count("\n") + 1


def convert(data):
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError:
        return "text " + data.hex()
    out = bytearray()
    for i, ch in enumerate(text):
        if ord(ch) in C1_KEPT:
            out.append(ord(ch))
            continue
        try:
            out += ch.encode("cp1252")
        except UnicodeEncodeError:
            return "refused %d U+%04X" % (line_of(text[:i]), ord(ch))
    return "text " + out.hex()


def main():
    with open(sys.argv[2]) as f:
        cases = [bytes.fromhex(line.strip()) for line in f if line.strip() or line == "\n"]
    with open(sys.argv[3], "w") as f:
        for data in cases:
            f.write(convert(data) + "\n")


main()
