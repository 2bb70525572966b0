#!/usr/bin/python3
"""Prints a dBASE table as python3-dbfread reads it, as JSON lines, for comparison
with dbfdump: a header line, then one line per record (deleted ones included).

Usage: dbfread_oracle.py FILE CODEPAGE

dbfread parses every value; this script only walks the records itself (the records of
the header's count that lie wholly in the file, as dbfdump prints them) so that record
numbers and delete flags line up. The header line gives the header's count. Text is decoded with CODEPAGE; bytes that do not decode are shown
as \\xNN like dbfdump shows them. A value dbfread cannot parse is {"error": "..."}.
"""
import codecs
import datetime
import decimal
import hashlib
import json
import os
import sys

import struct

from dbfread import DBF, memo
from dbfread.exceptions import MissingMemoFile


def hex_escape(error):
    bad = error.object[error.start:error.end]
    return ''.join('\\x%02X' % b for b in bad), error.end


codecs.register_error('vessaro_hex', hex_escape)

# Python's cp932 gives five bytes that Windows-31J leaves unassigned a character of
# their own; dbfdump (like iconv) shows them escaped.
CP932_UNASSIGNED = {'\x80': '\\x80', '\uf8f0': '\\xA0', '\uf8f1': '\\xFD',
                    '\uf8f2': '\\xFE', '\uf8f3': '\\xFF'}


def db4_memo(self, index):
    """dBASE IV/5/7 memo block, read by the block size the memo file's header gives and
    the length in the block's header (which counts the 8 header bytes). dbfread itself
    assumes 512-byte blocks and reads 8 bytes too many; those are its known caveats
    for these memo files, so this replaces only that method."""
    if index <= 0:
        return None
    self.file.seek(20)
    block_size = struct.unpack('<H', self.file.read(2))[0] or 512
    self.file.seek(index * block_size)
    _signature, length = struct.unpack('<LL', self.file.read(8))
    return self._read(max(length - 8, 0))


memo.DB4MemoFile.__getitem__ = db4_memo


def db3_memo(self, index):
    """dBASE III memo block: the value ends at 1A 1A (or 1A 00), as dBASE III writes it
    and as Perl's XBase reads it; dbfread stops at the first 1A, which cuts binary
    content short. Without such a mark before the end of the file, the first 1A ends it."""
    if index <= 0:
        return None
    self.file.seek(index * 512)
    data = self.file.read()
    i = data.find(b'\x1a')
    while 0 <= i < len(data) - 1:
        if data[i + 1] in (0x1A, 0x00):
            return data[:i]
        i = data.find(b'\x1a', i + 1)
    lone = data.find(b'\x1a')
    return data if lone < 0 else data[:lone]


memo.DB3MemoFile.__getitem__ = db3_memo


def divergence(field, data):
    """Values the two readers are known to read differently on purpose, or None."""
    if field.type in 'NFD' and data and data.strip(b'\0') == b'':
        return 'all-NUL field: dbfread refuses it, the engine reads it as null'
    if field.type in 'NF' and data.strip() and data.strip().strip(b'*') == b'':
        return 'numeric overflow marker (all *): dbfread reads null'
    return None


def to_json(value, codepage):
    if value is None or isinstance(value, (bool, int, float)):
        return value
    if isinstance(value, decimal.Decimal):
        return float(value)
    if isinstance(value, str):
        if codepage == 'cp932':
            value = ''.join(CP932_UNASSIGNED.get(c, c) for c in value)
        return value
    if isinstance(value, bytes):
        return {'size': len(value), 'sha256': hashlib.sha256(value).hexdigest()}
    if isinstance(value, datetime.datetime):
        return value.strftime('%Y-%m-%dT%H:%M:%S')
    if isinstance(value, datetime.date):
        return value.isoformat()
    return {'error': 'unexpected value ' + repr(value)}


def main():
    path, codepage = sys.argv[1], sys.argv[2]
    memo_missing = False
    try:
        table = DBF(path, encoding=codepage, char_decode_errors='vessaro_hex')
    except MissingMemoFile:
        memo_missing = True
        table = DBF(path, encoding=codepage, char_decode_errors='vessaro_hex',
                    ignore_missing_memofile=True)
    header = table.header
    size = os.path.getsize(table.filename)
    count = header.numrecords
    if header.recordlen > 0 and size > header.headerlen:
        count = min(count, (size - header.headerlen) // header.recordlen)
    else:
        count = 0
    print(json.dumps({'fields': [[f.name, f.type] for f in table.fields],
                      'records': header.numrecords, 'memo_missing': memo_missing}))
    with open(table.filename, 'rb') as infile, table._open_memofile() as memofile:
        parser = table.parserclass(table, memofile)
        infile.seek(header.headerlen)
        for recno in range(1, count + 1):
            record = infile.read(header.recordlen)
            values = []
            offset = 1
            for field in table.fields:
                data = record[offset:offset + field.length]
                offset += field.length
                known = divergence(field, data)
                if known:
                    values.append({'divergent': known})
                    continue
                if field.type in 'NF':
                    # dbfread refuses a number padded with NULs; the engine reads
                    # NUL padding as blanks, so dbfread is given the blanks.
                    data = data.replace(b'\0', b' ')
                try:
                    values.append(to_json(parser.parse(field, data), codepage))
                except Exception as e:  # the oracle reports, the test decides
                    values.append({'error': '%s: %s' % (type(e).__name__, e)})
            print(json.dumps({'recno': recno, 'deleted': record[:1] == b'*',
                              'values': values}, ensure_ascii=False))


if __name__ == '__main__':
    main()
