#!/usr/bin/env python3
"""Prints a Windows version resource (VS_VERSIONINFO, as `wrestool -x --raw --type=16` gives it)
as KEY=VALUE lines: FileVersion# and ProductVersion# from the fixed part (four numbers), then
every string of its StringFileInfo tables. Reads the resource on standard input.
"""
import struct
import sys


def entry(data, at):
    """Returns (key, value bytes, is_text, children offset, end) of the entry at `at`."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    if length < 6 or at + length > len(data):
        raise ValueError("entry at %d runs past the resource" % at)
    end = at + length
    key_at = at + 6
    key_end = key_at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise ValueError("entry at %d has no key" % at)
    key = data[key_at:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    # A text value's length counts UTF-16 units, a binary one's bytes.
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = (value_at + value_size + 3) & ~3
    return key, value, kind == 1, children, end


def children(data, start, end):
    at = start
    while at < end:
        item = entry(data, at)
        yield item
        at = (item[4] + 3) & ~3


def main():
    data = sys.stdin.buffer.read()
    key, fixed, _, first, end = entry(data, 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise SystemExit("version_info: not a version resource")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed, 0)
    if signature != 0xFEEF04BD:
        raise SystemExit("version_info: the fixed part has no VS_FIXEDFILEINFO signature")
    for name, ms, ls in (("FileVersion#", file_ms, file_ls), ("ProductVersion#", product_ms, product_ls)):
        print("%s=%d.%d.%d.%d" % (name, ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
    for key, _, _, table_start, table_end in children(data, first, end):
        if key != "StringFileInfo":
            continue
        for _, _, _, strings_start, strings_end in children(data, table_start, table_end):
            for name, value, is_text, _, _ in children(data, strings_start, strings_end):
                text = value.decode("utf-16-le") if is_text else value.hex()
                print("%s=%s" % (name, text.rstrip("\0")))


if __name__ == "__main__":
    main()
