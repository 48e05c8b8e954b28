#!/usr/bin/env python3
"""The importer at its limit: tables of 16 MiB, `quorvane --import TABLE --limit=240 --dry-run`
against Python's csv module reading the same bytes (decoded as the table is, split at its
separator, every row counted). Five plain shapes as the tools write them, and six hostile ones;
then a question bank, a workbook and one long field in CSV, JSON and a bank's XML, each against
a Python reader of its own.
Time and peak memory, the two run in turn on each table, five rounds, each on one core; the
medians, the ratio of the times, and the peak against the table's size plus 16 MB are printed.

    bench/import_volume.py [path/to/quorvane]
"""
import os
import statistics
import sys
import tempfile

from one_core import measure

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BINARY = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "quorvane"))
SIZE = 16 << 20
ROUNDS = 5

# Python's reader for a table: its encoding and separator, as the importer finds them.
PYTHON = r"""
import csv, sys
path, encoding, separator = sys.argv[1], sys.argv[2], sys.argv[3]
rows = 0
with open(path, newline="", encoding=encoding, errors="replace") as table:
    for row in csv.reader(table, delimiter=separator):
        rows += 1
print(rows)
"""


# Python's readers for a question bank and a workbook, doing what the importer does with them:
# every matching question's pairs, every row's cells with their shared strings.
PYTHON_GIFT = r"""
import sys
text = open(sys.argv[1], encoding="utf-8").read()
pairs = 0
for block in text.split("\n\n"):
    if "{" in block and "->" in block:
        answers = block[block.index("{") + 1:block.rindex("}")]
        pairs += sum(1 for entry in answers.split("=")[1:] if "->" in entry)
print(pairs)
"""

PYTHON_XLSX = r"""
import sys, zipfile, xml.etree.ElementTree as ET
NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
book = zipfile.ZipFile(sys.argv[1])
shared = []
for _, element in ET.iterparse(book.open("xl/sharedStrings.xml")):
    if element.tag == NS + "si":
        shared.append("".join(t.text or "" for t in element.iter(NS + "t")))
        element.clear()
rows = 0
for _, element in ET.iterparse(book.open("xl/worksheets/sheet1.xml")):
    if element.tag == NS + "row":
        cells = [shared[int(c.find(NS + "v").text)] for c in element if c.get("t") == "s"]
        rows += 1 if cells else 0
        element.clear()
print(rows)
"""


def gift_bank():
    """Matching questions of three pairs each, as many as fit in the size."""
    return rows_of(lambda n: f"::Q{n}::{{=a{n} -> b =c -> d =e -> f}}\n\n", "utf-8")


def xlsx_book():
    """A workbook of two columns of shared strings, as spreadsheets save it, its rows as many
    as a packed size of about the table's size holds."""
    import io
    import zipfile
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    rows = 1000000
    sheet = [f'<?xml version="1.0" encoding="UTF-8"?><worksheet {ns}><sheetData>']
    strings = []
    for r in range(1, rows + 1):
        sheet.append(f'<row r="{r}"><c r="A{r}" t="s"><v>{2 * r - 2}</v></c>'
                     f'<c r="B{r}" t="s"><v>{2 * r - 1}</v></c></row>')
        strings += [f"<si><t>word {r}</t></si>", f"<si><t>the meaning of word {r}</t></si>"]
    sheet.append("</sheetData></worksheet>")
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as book:
        book.writestr("[Content_Types].xml",
                      '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
                      'package/2006/content-types"><Default Extension="xml" ContentType='
                      '"application/xml"/></Types>')
        book.writestr("_rels/.rels", f'<?xml version="1.0"?><Relationships xmlns="http://'
                      f'schemas.openxmlformats.org/package/2006/relationships"><Relationship '
                      f'Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/>'
                      f'</Relationships>')
        book.writestr("xl/workbook.xml", f'<?xml version="1.0"?><workbook {ns} xmlns:r="{rel}">'
                      f'<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>'
                      f'</workbook>')
        book.writestr("xl/_rels/workbook.xml.rels", f'<?xml version="1.0"?><Relationships '
                      f'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                      f'<Relationship Id="rId1" Type="{rel}/worksheet" '
                      f'Target="worksheets/sheet1.xml"/><Relationship Id="rId2" '
                      f'Type="{rel}/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
        book.writestr("xl/worksheets/sheet1.xml", "".join(sheet))
        book.writestr("xl/sharedStrings.xml",
                      f'<?xml version="1.0"?><sst {ns}>' + "".join(strings) + "</sst>")
    return out.getvalue()


# One field as long as the table allows, and Python's readers with their field limit lifted.
LONG_FIELD = "word,{}\nsecond,row\n"

PYTHON_LONG_CSV = r"""
import csv, sys
csv.field_size_limit(sys.maxsize)
with open(sys.argv[1], newline="", encoding="utf-8") as table:
    print(sum(1 for row in csv.reader(table)))
"""

PYTHON_JSON = r"""
import json, sys
with open(sys.argv[1], encoding="utf-8") as table:
    print(len(json.load(table)))
"""


PYTHON_XML = r"""
import sys, xml.etree.ElementTree as ET
print(sum(1 for _ in ET.parse(sys.argv[1]).getroot().iter("subquestion")))
"""

MOODLE_LONG = ('<?xml version="1.0"?><quiz><question type="matching"><name><text>Q</text></name>'
               '<subquestion><text>word</text><answer><text>{}</text></answer></subquestion>'
               '<subquestion><text>second</text><answer><text>row</text></answer></subquestion>'
               '</question></quiz>\n')


def long_field_xml():
    return MOODLE_LONG.format("a" * (SIZE - len(MOODLE_LONG))).encode()


def long_field_csv():
    return LONG_FIELD.format("a" * (SIZE - len(LONG_FIELD))).encode()


def long_field_json():
    return ('[["word", "{}"], ["second", "row"]]\n'.format("a" * (SIZE - 40))).encode()


# name: (bytes, the table's name, Python's reader)
OTHER_SHAPES = {
    "a GIFT bank, 3 pairs a question": (gift_bank, "bank.gift", PYTHON_GIFT),
    "a workbook of 1 M rows": (xlsx_book, "book.xlsx", PYTHON_XLSX),
    "one field of 16 MiB, CSV": (long_field_csv, "long.csv", PYTHON_LONG_CSV),
    "one field of 16 MiB, JSON": (long_field_json, "long.json", PYTHON_JSON),
    "one field of 16 MiB, Moodle XML": (long_field_xml, "long.xml", PYTHON_XML),
}


def filled(unit, head=b"", limit=SIZE):
    """`head`, then `unit` as many times as fit in `limit` bytes."""
    return head + unit * ((limit - len(head)) // len(unit))


def rows_of(make, encoding, head=""):
    out, size, n = [head.encode(encoding)], len(head.encode(encoding)), 0
    while True:
        line = make(n).encode(encoding)
        if size + len(line) > SIZE:
            return b"".join(out)
        out.append(line)
        size += len(line)
        n += 1


SHAPES = {
    # name: (bytes, Python's encoding, Python's separator)
    "UTF-8 CSV": (lambda: rows_of(lambda n: f'word{n} caf\u00e9,"the meaning, number {n}"\r\n',
                                  "utf-8", "\ufeff"), "utf-8-sig", ","),
    "Windows-1252, ;": (lambda: rows_of(lambda n: f"mot{n} cr\u00e8me;le sens num\u00e9ro {n}\r\n",
                                        "cp1252"), "cp1252", ";"),
    "UTF-16 tab text": (lambda: b"\xff\xfe" + rows_of(lambda n: f"Wort{n} Stra\u00dfe\tstreet {n}\r\n",
                                                      "utf-16-le"), "utf-16", "\t"),
    "flashcard export": (lambda: rows_of(lambda n: f"Basic\tel <b>gato</b> {n}\tthe cat<br>(m.)\n",
                                         "utf-8", "#separator:tab\n#html:true\n#notetype column:1\n"),
                         "utf-8", "\t"),
    "study set": (lambda: rows_of(lambda n: f"term {n}\tdefinition number {n}\n", "utf-8"),
                  "utf-8", "\t"),
    "16 M blank lines": (lambda: filled(b"\n"), "utf-8", ","),
    "16 M CR alone": (lambda: filled(b"\r"), "utf-8", ","),
    "one row of 16 M commas": (lambda: filled(b","), "utf-8", ","),
    "4 M two-column rows": (lambda: filled(b"a,b\n"), "utf-8", ","),
    "an unclosed quote on line 1": (lambda: filled(b"a,b\n", b'"'), "utf-8", ","),
    "undefined Windows-1252 bytes": (lambda: filled(b"\x81\x8d,\x8f\x90\r\n"), "cp1252", ","),
}


def compare(name, folder, table, data, theirs):
    """The importer and Python on one table, in turn; one line of figures."""
    with open(table, "wb") as f:
        f.write(data)
    ours = f"'{BINARY}' --import '{table}' --limit=240 --dry-run '{folder}/out'"
    runs = {"quorvane": [], "python": []}
    for _ in range(ROUNDS):
        runs["quorvane"].append(measure(ours, status_ignored=True))
        runs["python"].append(measure(theirs, status_ignored=True))
    seconds = {k: statistics.median(t for t, _ in v) for k, v in runs.items()}
    peak = max(m for _, m in runs["quorvane"]) / 1024
    ratio = seconds["quorvane"] / max(seconds["python"], 0.01)
    print(f"{name:30} {seconds['quorvane']:10.2f} {seconds['python']:9.2f} {ratio:8.2f} "
          f"{peak:11.1f} {len(data) / 1e6 + 16:10.1f}")
    os.remove(table)


def main():
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, "rows.py")
        with open(script, "w") as f:
            f.write(PYTHON)
        print(f"{'table':30} {'quorvane s':>10} {'Python s':>9} {'÷ Python':>8} "
              f"{'quorvane MB':>11} {'size+16 MB':>10}")
        for name, (make, encoding, separator) in SHAPES.items():
            table = os.path.join(folder, "table.txt")
            compare(name, folder, table, make(),
                    f"python3 '{script}' '{table}' {encoding} '{separator}'")
        for name, (make, table_name, reader) in OTHER_SHAPES.items():
            own = os.path.join(folder, table_name + ".py")
            with open(own, "w") as f:
                f.write(reader)
            table = os.path.join(folder, table_name)
            compare(name, folder, table, make(), f"python3 '{own}' '{table}'")


if __name__ == "__main__":
    main()
