#!/usr/bin/env python3
"""A simple independent importer of a Health export archive, in Python's standard library only:
iterparse over the export XML straight out of the zip, batched INSERT OR IGNORE into SQLite.
Prints the same figures line as import_bench's own importer. Usage: reference_import.py zip db"""
import resource
import sqlite3
import sys
import time
import xml.etree.ElementTree as ET
import zipfile


def main(zip_path, db_path):
    t0 = time.monotonic()
    db = sqlite3.connect(db_path)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA synchronous=NORMAL")
    db.execute("CREATE TABLE IF NOT EXISTS records (type TEXT, source_name TEXT, device TEXT, "
               "unit TEXT, start_date TEXT, end_date TEXT, creation_date TEXT, value TEXT, "
               "UNIQUE (type, source_name, start_date, end_date, value))")
    db.execute("CREATE TABLE IF NOT EXISTS workouts (activity_type TEXT, duration REAL, "
               "source_name TEXT, start_date TEXT, end_date TEXT, "
               "UNIQUE (activity_type, source_name, start_date, end_date))")
    db.execute("CREATE TABLE IF NOT EXISTS activity_summary (date TEXT PRIMARY KEY, energy REAL)")
    z = zipfile.ZipFile(zip_path)
    main_xml = max((i for i in z.infolist()
                    if i.filename.lower().endswith(".xml") and "cda" not in i.filename.lower()),
                   key=lambda i: i.file_size)
    seen = new = 0
    batch = []

    def flush():
        nonlocal new
        before = db.total_changes
        db.executemany("INSERT OR IGNORE INTO records VALUES (?,?,?,?,?,?,?,?)", batch)
        db.commit()
        new += db.total_changes - before
        batch.clear()

    with z.open(main_xml) as f:
        for _, el in ET.iterparse(f, events=("end",)):
            tag = el.tag
            if tag == "Record":
                a = el.attrib
                batch.append((a.get("type"), a.get("sourceName"), a.get("device"), a.get("unit"),
                              a.get("startDate"), a.get("endDate"), a.get("creationDate"),
                              a.get("value")))
                seen += 1
                if len(batch) >= 20000:
                    flush()
                el.clear()
            elif tag == "Workout":
                a = el.attrib
                db.execute("INSERT OR IGNORE INTO workouts VALUES (?,?,?,?,?)",
                           (a.get("workoutActivityType"), a.get("duration"), a.get("sourceName"),
                            a.get("startDate"), a.get("endDate")))
                el.clear()
            elif tag == "ActivitySummary":
                a = el.attrib
                db.execute("INSERT OR IGNORE INTO activity_summary VALUES (?,?)",
                           (a.get("dateComponents"), a.get("activeEnergyBurned")))
                el.clear()
            elif tag == "HealthData":
                el.clear()
    flush()
    db.close()
    seconds = time.monotonic() - t0
    usage = resource.getrusage(resource.RUSAGE_SELF)
    print("seen %d new %d seconds %.2f rate %.0f cpu %.2f peak_kib %d"
          % (seen, new, seconds, seen / seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
