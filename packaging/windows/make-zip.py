#!/usr/bin/env python3
"""Packs the folder NAME inside STAGE into the zip ZIP:  make-zip.py STAGE NAME ZIP

Folders and files go in a fixed (sorted) order with fixed permissions and no extra fields, and when
SOURCE_DATE_EPOCH is set every member carries the release's time, so that the same commit makes the
same zip anywhere; otherwise each carries its file's time. A zip keeps local times without a zone:
they are written as UTC.
"""
import os
import sys
import time
import zipfile

EARLIEST = 315532800  # 1980-01-01, the first time a zip can hold


def member_time(path, release_time):
    seconds = release_time if release_time is not None else int(os.stat(path).st_mtime)
    return time.gmtime(max(seconds, EARLIEST))[:6]


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make-zip.py STAGE NAME ZIP")
    stage, name, output = sys.argv[1:]
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    release_time = int(epoch) if epoch else None

    members = []
    for folder, subfolders, files in os.walk(os.path.join(stage, name)):
        members.append(folder)
        members.extend(os.path.join(folder, f) for f in files)
    members.sort(key=lambda path: os.path.relpath(path, stage).replace(os.sep, "/"))

    partial = output + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for path in members:
            relative = os.path.relpath(path, stage).replace(os.sep, "/")
            if os.path.isdir(path):
                info = zipfile.ZipInfo(relative + "/", member_time(path, release_time))
                info.external_attr = (0o40755 << 16) | 0x10  # a folder, for Unix and for Windows
                archive.writestr(info, b"")
            else:
                info = zipfile.ZipInfo(relative, member_time(path, release_time))
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as source:
                    archive.writestr(info, source.read(), compresslevel=9)
    os.replace(partial, output)


if __name__ == "__main__":
    main()
