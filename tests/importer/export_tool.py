#!/usr/bin/env python3
"""Independent side of the importer tests, with nothing but Python's own zipfile and xml modules.

  count <zip>                      counts what an import of the archive must find, as JSON
  pipe-zip <out> <name>=<file>...  writes a zip through a pipe (so with data descriptors)
  many-zip <out> <xml> <n>         a zip64 archive: the XML and n empty files
"""
import csv
import io
import json
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
import zipfile

NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")
TYPE_PREFIX = re.compile(r"^HK(Quantity|Category|CorrelationType|DataType)?TypeIdentifier")


def main_xml(names_sizes):
    candidates = [(n, s) for n, s in names_sizes
                  if n.lower().endswith(".xml") and "cda" not in n.lower()]
    best = None
    for n, s in candidates:
        if best is None or s > best[1]:
            best = (n, s)
    return best[0] if best else None


def value_key(value):
    if value is not None and NUMBER.match(value):
        return "%g" % float(value)
    return value or ""


def count(path):
    z = zipfile.ZipFile(path)
    infos = z.infolist()
    main = main_xml([(i.filename, i.file_size) for i in infos])
    out = {"main": main, "records_seen": 0}
    records, workouts, days = set(), set(), set()
    # Real exports carry a document type declaration that expat refuses; it holds no data.
    text = re.sub(rb"<!DOCTYPE.*?\]>", b"", z.read(main), count=1, flags=re.S)
    with io.BytesIO(text) as f:
        for _, el in ET.iterparse(f, events=("end",)):
            if el.tag == "Record":
                out["records_seen"] += 1
                a = el.attrib
                if a.get("startDate", "").strip():
                    short = re.sub(r"[^A-Za-z0-9_]", "_",
                                   re.sub(r"^HK", "", TYPE_PREFIX.sub("", a.get("type", ""))))
                    records.add((short, a.get("sourceName", ""), a["startDate"].strip(),
                                 a.get("endDate", a["startDate"]).strip(),
                                 value_key(a.get("value"))))
            elif el.tag == "Workout":
                a = el.attrib
                if a.get("startDate", "").strip():
                    workouts.add((a.get("workoutActivityType", "").replace("HKWorkoutActivityType", ""),
                                  a.get("sourceName", ""), a["startDate"], a.get("endDate", "")))
            elif el.tag == "ActivitySummary":
                d = el.attrib.get("dateComponents")
                if d and d >= "2000-01-01":
                    days.add(d)
    out["records"] = len(records)
    out["workouts"] = len(workouts)
    out["summary"] = len(days)

    ecg = set()
    for i in infos:
        if "electrocardiograms/" in i.filename and i.filename.endswith(".csv"):
            text = z.read(i).decode("utf-8", "replace").lstrip("\ufeff")
            header, samples = {}, 0
            for row in csv.reader(io.StringIO(text)):
                if not row or not row[0].strip():
                    continue
                key = row[0].strip()
                if NUMBER.match(key):
                    samples += 1
                elif len(row) > 1 and row[1].strip():
                    header[key] = row[1].strip()
            when = header.get("记录日期", header.get("Recorded Date", ""))
            if samples and when:
                ecg.add(when)
    out["ecg"] = len(ecg)

    routes, points = set(), 0
    for i in infos:
        if i.filename.lower().endswith(".gpx"):
            try:
                root = ET.fromstring(z.read(i))
            except ET.ParseError:
                continue
            pts = [p for p in root.iter() if p.tag.split("}")[-1] == "trkpt"
                   and "lat" in p.attrib and "lon" in p.attrib]
            if not pts:
                continue
            time = next((c.text for c in pts[0] if c.tag.split("}")[-1] == "time"), None)
            if time:
                routes.add(time.strip())
                points += len(pts)
    out["routes"] = len(routes)
    out["route_points"] = points
    print(json.dumps(out, ensure_ascii=False, sort_keys=True))


def pipe_zip(out, pairs):
    script = (
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED)\n"
        "for pair in sys.argv[1:]:\n"
        "    name, path = pair.split('=', 1)\n"
        "    with open(path, 'rb') as f:\n"
        "        z.writestr(name, f.read())\n"
        "z.close()\n")
    with open(out, "wb") as target:
        writer = subprocess.Popen([sys.executable, "-c", script] + pairs, stdout=subprocess.PIPE)
        target.write(writer.stdout.read())
        if writer.wait() != 0:
            sys.exit(1)


def many_zip(out, xml, n):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
        z.write(xml, "apple_health_export/export.xml", compress_type=zipfile.ZIP_DEFLATED)
        for i in range(n):
            z.writestr("apple_health_export/filler/%06d.txt" % i, b"")


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "count":
        count(sys.argv[2])
    elif cmd == "pipe-zip":
        pipe_zip(sys.argv[2], sys.argv[3:])
    elif cmd == "many-zip":
        many_zip(sys.argv[2], sys.argv[3], int(sys.argv[4]))
