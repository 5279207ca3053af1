"""Lists a ZIP archive as Python's zipfile reads it: one line per entry, tab-separated:
name, uncompressed size, 1 when the UTF-8 flag (bit 11) is set else 0.
With --text ENTRY ENCODING it prints that entry's text instead.

usage: zip_listing.py ARCHIVE [--text ENTRY ENCODING]
"""
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    if len(sys.argv) > 2 and sys.argv[2] == "--text":
        sys.stdout.write(archive.read(sys.argv[3]).decode(sys.argv[4]))
    else:
        for info in archive.infolist():
            print("%s\t%d\t%d" % (info.filename, info.file_size, 1 if info.flag_bits & 0x800 else 0))
