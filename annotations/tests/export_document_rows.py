#!/usr/bin/python3
"""Reads an IMPORT_2DGEL_SAMPLES document with xml.etree, as the service
would, and writes one line per described thing, each with the tags of its
children in document order:
  experiment <id>|<name>|<description>|<path>|<user>|<children>
  gel <gel_id>|<name>|<type>|<width>|<height>|<units>|<content_type>|<children>
  image <gel_id> <width>x<height>   (the JPEG decoded from base64, read by djpeg)
  gel_spot <gel_id> <gel_spot_id>|<name>|<x>|<y>|<xs>|<ys>|<height>|<raw>|<norm>|<mr>|<pi>|<children>
  plate <plate_id>|<name>|<type>|<barcode>|<children>
  well <plate name> <row>,<column>
  sample <id>|<name>|<gel_spot_id>|<cut_run>|<spot_set_id>|<sample_id>|<count>|<overlaps>|<tip>|<date, read as yyyy-mm-ddThh:mm:ssZ>|<children>
  spot_set <id>|<name>|<type>|<operand_type>|<method>|<count>|<operand names joined by ,>
  gel_sample <id>|<name>|<description>|<attribute>=<text>,...
Usage: export_document_rows.py rows <document> <output file>"""
import base64
import binascii
import datetime
import subprocess
import sys
import xml.etree.ElementTree as ET


def children(e):
    return ",".join(c.tag for c in e)


def texts(e, names):
    return [e.findtext(n) if e.find(n) is not None else "-" for n in names]


def iso_date(text):
    """The date as the service reads it, or "bad date" before it."""
    try:
        datetime.datetime.strptime(text or "", "%Y-%m-%dT%H:%M:%SZ")
    except ValueError:
        return "bad date %s" % text
    return text


def jpeg_size(text):
    try:
        data = base64.b64decode(text or "", validate=True)
    except binascii.Error as e:
        return "bad base64 %s" % e
    run = subprocess.run(["djpeg", "-pnm"], input=data, capture_output=True, check=False)
    if run.returncode != 0:
        return "bad jpeg %s" % run.stderr.decode(errors="replace").strip()
    fields = run.stdout.split(maxsplit=3)
    return "%sx%s" % (fields[1].decode(), fields[2].decode())


def main():
    _, _, source, target = sys.argv
    command = ET.parse(source).getroot()
    out = []
    for x in command.findall("experiment"):
        out.append("experiment " + "|".join([x.get("experiment_id", "?")] +
                                            texts(x, ("name", "description", "path", "user")) + [children(x)]))
        for gel in x.findall("gels/gel"):
            gid = gel.get("gel_id", "?")
            image = gel.find("image")
            out.append("gel " + "|".join([gid] + texts(gel, ("name", "type", "width", "height", "units")) +
                                         [image.get("content_type", "?") if image is not None else "-",
                                          children(gel)]))
            out.append("image %s %s" % (gid, jpeg_size(image.text if image is not None else "")))
            for spot in gel.findall("gel_spots/gel_spot"):
                out.append("gel_spot %s " % gid + "|".join(
                    [spot.get("gel_spot_id", "?")] +
                    texts(spot, ("name", "x_center", "y_center", "x_size", "y_size", "height", "quantity_raw",
                                 "quantity_norm", "mr", "pi")) + [children(spot)]))
        for plate in x.findall("plates/plate"):
            name = plate.findtext("name")
            out.append("plate " + "|".join([plate.get("plate_id", "?")] +
                                           texts(plate, ("name", "type", "barcode")) + [children(plate)]))
            for well in plate.findall("wells/well"):
                out.append("well %s %s,%s" % (name, well.get("row"), well.get("column")))
                for s in well.findall("excised_samples/excised_sample"):
                    cut = s.find("cut")
                    cuts = [cut.get(a, "?") for a in ("count", "overlaps", "tip_size")] if cut is not None else []
                    out.append("sample " + "|".join(
                        [s.get("excised_sample_id", "?")] +
                        texts(s, ("name", "gel_spot_id", "cut_run_name", "spot_set_id", "sample_id")) + cuts +
                        [iso_date(s.findtext("excision_datetime"))] + [children(s)]))
        for st in x.findall("spot_sets/spot_set"):
            operands = st.find("operands")
            out.append("spot_set " + "|".join(
                [st.get("spot_set_id", "?")] + texts(st, ("name", "type", "operand_type", "method")) +
                [operands.get("count", "?") if operands is not None else "-",
                 ",".join(o.get("name", "?") for o in st.findall("operands/operand"))]))
        for sample in x.findall("gel_samples/gel_sample"):
            attributes = ",".join("%s=%s" % (a.get("name", "?"), a.text or "")
                                  for a in sample.findall("attributes/attribute"))
            out.append("gel_sample " + "|".join([sample.get("gel_sample_id", "?")] +
                                                texts(sample, ("name", "description")) + [attributes]))
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
