#!/usr/bin/python3
"""Prints what python-docx reads of a .docx as JSON, for the window report's tests."""
import json
import re
import sys
import zipfile

import docx
from docx.oxml.ns import qn


def text_of(element):
    # Field results (the caption's number) and line breaks included.
    parts = []
    for node in element.iter():
        if node.tag == qn("w:t"):
            parts.append(node.text or "")
        elif node.tag == qn("w:br"):
            parts.append("\n")
        elif node.tag == qn("w:tab"):
            parts.append("\t")
    return "".join(parts)


def run_of(run):
    font = run.font
    color = font.color.rgb if font.color is not None and font.color.type is not None else None
    return {
        "text": run.text,
        "font": font.name,
        "size": font.size.pt if font.size is not None else None,
        "bold": bool(font.bold),
        "italic": bool(font.italic),
        "underline": bool(font.underline),
        "color": str(color) if color is not None else None,
    }


def picture_sizes(p):
    # The pixel size of each picture's PNG, as the package holds it.
    sizes = []
    for blip in p._p.findall(".//" + qn("a:blip")):
        part = p.part.related_parts[blip.get(qn("r:embed"))]
        sizes.append([part.image.px_width, part.image.px_height])
    return sizes


def picture_parts(p):
    # The package's name of each picture ("word/media/image1.png").
    return [p.part.related_parts[blip.get(qn("r:embed"))].partname.lstrip("/")
            for blip in p._p.findall(".//" + qn("a:blip"))]


def paragraph_of(p):
    fmt = p.paragraph_format
    return {
        "text": text_of(p._p),
        "style": p.style.name,
        "centred": p.alignment is not None and int(p.alignment) == 1,
        "before": fmt.space_before.pt if fmt.space_before is not None else None,
        "after": fmt.space_after.pt if fmt.space_after is not None else None,
        "runs": [run_of(r) for r in p.runs if r.text],
        "pictures": len(p._p.findall(".//" + qn("w:drawing"))),
        "sizes": picture_sizes(p),
        "media": picture_parts(p),
    }


def manager_of(path):
    # An extended property: python-docx reads only the core ones.
    with zipfile.ZipFile(path) as z:
        if "docProps/app.xml" not in z.namelist():
            return None
        found = re.search(r"<(?:\w+:)?Manager>(.*?)</(?:\w+:)?Manager>", z.read("docProps/app.xml").decode("utf-8"))
        return found.group(1) if found else None


def main():
    d = docx.Document(sys.argv[1])
    section = d.sections[0]
    styles = {name: d.styles[name].font.name for name in ("Normal", "Caption") if name in [s.name for s in d.styles]}
    core = d.core_properties
    out = {
        "paragraphs": [paragraph_of(p) for p in d.paragraphs],
        "tables": [
            {
                "cells": [[text_of(c._tc) for c in row.cells] for row in t.rows],
                "widths": [[c.width.pt if c.width is not None else None for c in row.cells] for row in t.rows],
                "runs": [[[run_of(r) for p in c.paragraphs for r in p.runs if r.text] for c in row.cells] for row in t.rows],
                "pictures": [[len(c._tc.findall(".//" + qn("w:drawing"))) for c in row.cells] for row in t.rows],
            }
            for t in d.tables
        ],
        "styles": styles,
        "core": {
            "title": core.title,
            "subject": core.subject,
            "author": core.author,
            "keywords": core.keywords,
            "comments": core.comments,
            "manager": manager_of(sys.argv[1]),
        },
        "page": {
            "width": section.page_width.mm if section.page_width else None,
            "height": section.page_height.mm if section.page_height else None,
            "left": section.left_margin.pt if section.left_margin is not None else None,
            "right": section.right_margin.pt if section.right_margin is not None else None,
            "top": section.top_margin.pt if section.top_margin is not None else None,
            "bottom": section.bottom_margin.pt if section.bottom_margin is not None else None,
        },
        "pictures": len(d.inline_shapes),
    }
    json.dump(out, sys.stdout, ensure_ascii=False)


main()
