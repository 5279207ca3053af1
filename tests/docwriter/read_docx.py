#!/usr/bin/python3
"""Prints what python-docx reads from a .docx, one fact a line, fields separated by "|".

p|index|style|alignment|before|after|text        (spacing in points, "-" when not set)
r|paragraph|run|font|size|bold|italic|underline|colour|text
pic|paragraph|width|height                      (inline pictures in points)
cpic|table|row|col|width|height                 (pictures in cells)
t|table|rows|cols
c|table|row|col|width|text|font|size|bold|italic|colour   (first run's font)
cp|title|subject|author|keywords|comments        (line breaks in texts as "\\n")
app|manager
page|width|height|left|right|top|bottom
"""
import sys
import zipfile
from xml.etree import ElementTree

import docx

EXTENDED = "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"


def pt(length):
    return "-" if length is None else "%g" % round(length.pt, 2)


def emu_pt(emu):
    return "%g" % round(int(emu) / 12700, 2)


def flag(value):
    return "-" if value is None else str(bool(value)).lower()


def colour(font):
    rgb = font.color.rgb if font.color is not None and font.color.type is not None else None
    return "auto" if rgb is None else str(rgb)


def run_line(font):
    return [font.name or "-", pt(font.size), flag(font.bold), flag(font.italic),
            flag(font.underline), colour(font)]


def main(path):
    d = docx.Document(path)
    out = []
    for i, p in enumerate(d.paragraphs):
        fmt = p.paragraph_format
        align = "-" if p.alignment is None else str(int(p.alignment))
        out.append(["p", i, p.style.name, align, pt(fmt.space_before), pt(fmt.space_after),
                    p.text.replace("\n", "\\n")])
        for j, r in enumerate(p.runs):
            if r.text:
                out.append(["r", i, j] + run_line(r.font) + [r.text.replace("\n", "\\n")])
        for shape in p._p.xpath(".//wp:extent"):
            out.append(["pic", i, emu_pt(shape.get("cx")), emu_pt(shape.get("cy"))])
    for t, table in enumerate(d.tables):
        out.append(["t", t, len(table.rows), len(table.columns)])
        for r, row in enumerate(table.rows):
            for c, cell in enumerate(row.cells):
                runs = [x for para in cell.paragraphs for x in para.runs if x.text]
                font = run_line(runs[0].font) if runs else ["-"] * 6
                out.append(["c", t, r, c, pt(cell.width), cell.text.replace("\n", "\\n")]
                           + font[:4] + font[5:])
                for shape in cell._tc.xpath(".//wp:extent"):
                    out.append(["cpic", t, r, c, emu_pt(shape.get("cx")), emu_pt(shape.get("cy"))])
    cp = d.core_properties
    out.append(["cp", cp.title, cp.subject, cp.author, cp.keywords,
                cp.comments.replace("\n", "\\n")])
    with zipfile.ZipFile(path) as z:
        app = ElementTree.fromstring(z.read("docProps/app.xml"))
    manager = app.find("{%s}Manager" % EXTENDED)
    out.append(["app", "" if manager is None else manager.text])
    s = d.sections[0]
    out.append(["page"] + [pt(x) for x in (s.page_width, s.page_height, s.left_margin,
                                           s.right_margin, s.top_margin, s.bottom_margin)])
    for line in out:
        print("|".join(str(x) for x in line))


if __name__ == "__main__":
    main(sys.argv[1])
