#!/usr/bin/python3
"""Judges a register after an interrupted batch and its re-run against the register as it
was before the batch, for bench/fault-run.sh.

Usage: fault_check.py ORIGINAL_DIR RESULT_DIR LISTFILE

For every listed book ID that had live records in the original MASTER.DBF (k of them,
normally one), with l of them still live in the result's MASTER.DBF and j copies among
the records JOSEKI.DBF gained:

- lost:       l + j < k (a record neither live in MASTER nor copied to JOSEKI)
- duplicated: j > k     (copied more often than it was there)
- exact:      l == 0 and j == k (every record marked deleted, copied exactly once)

Besides, as problems of their own ("other"): a master record changed in any other way (an
unlisted one changed at all, a listed one changed beyond its delete flag), MASTER.DBF's
header (the date aside) or MASTER.DBT changed, JOSEKI.DBF's earlier records changed, a
record JOSEKI.DBF gained that is not a copy of a listed live master record (values
compared field by field as python3-dbfread reads them, memos included; MS_JSKDATE only
has to be a date), or a gained record that is marked deleted.

JOSEKI.DBF is read by its header's record count, as dBASE reads it: records written
beyond the count by an append that was cut off are not in the table. MASTER.DBF's delete
flags and record bytes are read as plain bytes.

Prints one line "lost=L duplicated=D exact=E listed=K other=O moved=J" (E of the K listed
IDs are exact, J records gained by JOSEKI) and up to 10 problems on the error output.
Exit status 0 when the state is exact (every listed ID exact, nothing else), 1 when not
but nothing was lost or duplicated and nothing else changed, 2 otherwise.
"""
import filecmp
import os
import re
import struct
import sys

from dbfread import DBF, memo


def db4_memo(self, index):
    """A dBASE IV/5 memo value, by the block size in the memo file's header and the
    length in the value's header (which counts its 8 header bytes). dbfread itself
    assumes 512-byte blocks, reads 8 bytes too many and ends a value at its first 1F,
    which would make equal binary values compare unequal or unequal ones equal."""
    if index <= 0:
        return None
    self.file.seek(20)
    block_size = struct.unpack('<H', self.file.read(2))[0]
    if block_size < 32:
        block_size = 512
    self.file.seek(index * block_size)
    _signature, length = struct.unpack('<LL', self.file.read(8))
    return self._read(max(length - 8, 0))


memo.DB4MemoFile.__getitem__ = db4_memo


class Table:
    """A .DBF read with dbfread's header and value parser, records by number."""

    def __init__(self, path):
        self.dbf = DBF(path, encoding='cp932', load=False)
        h = self.dbf.header
        self.path, self.header_length, self.record_length = path, h.headerlen, h.recordlen
        with open(path, 'rb') as f:
            self.head = f.read(self.header_length)
        self.count = struct.unpack('<I', self.head[4:8])[0]
        self.fields, offset = [], 1
        for field in self.dbf.fields:
            self.fields.append((field, offset))
            offset += field.length
        self.offsets = {f.name: (o, f.length) for f, o in self.fields}

    def raw_id(self, record):
        offset, width = self.offsets['MS_BOOKID']
        return record[offset:offset + width].rstrip(b' \0')

    def values(self, records):
        """{recno: {field name: value}} for the given {recno: record bytes}."""
        out = {}
        with self.dbf._open_memofile() as memofile:
            parse = self.dbf.parserclass(self.dbf, memofile).parse
            for recno, record in records.items():
                out[recno] = {f.name: parse(f, record[o:o + f.length]) for f, o in self.fields}
        return out


def read_list(path):
    with open(path, 'rb') as f:
        data = f.read().split(b'\0', 1)[0]
    ids = {line.rstrip(b' ') for line in re.split(rb'\r\n|\r|\n', data)}
    ids.discard(b'')
    return ids


def records(path, table, chunk=4096):
    """Yields (first recno, bytes of up to chunk records) over a table's counted records."""
    with open(path, 'rb') as f:
        f.seek(table.header_length)
        for first in range(0, table.count, chunk):
            n = min(chunk, table.count - first)
            yield first, f.read(n * table.record_length)


def main():
    original, result, list_path = sys.argv[1:4]
    listed = read_list(list_path)
    problems = []

    def problem(text):
        problems.append(text)

    # The original master: the listed live records, by ID.
    master = Table(os.path.join(original, 'MASTER.DBF'))
    rl = master.record_length
    live_listed = {}  # recno (0-based) -> ID
    for first, block in records(master.path, master):
        for i in range(len(block) // rl):
            r = block[i * rl:(i + 1) * rl]
            if r[0:1] != b'*':
                book = master.raw_id(r)
                if book in listed:
                    live_listed[first + i] = book
    expected = {}
    for book in live_listed.values():
        expected[book] = expected.get(book, 0) + 1

    # The result's master: listed live records deleted or as they were, nothing else changed.
    result_master = os.path.join(result, 'MASTER.DBF')
    if os.path.getsize(result_master) != os.path.getsize(master.path):
        problem('MASTER.DBF changed size')
    with open(master.path, 'rb') as a, open(result_master, 'rb') as b:
        head_a, head_b = a.read(master.header_length), b.read(master.header_length)
        if head_a[:1] + head_a[4:] != head_b[:1] + head_b[4:]:
            problem('MASTER.DBF header changed')
        still_live, deleted_now = {}, {}
        for first, block in records(master.path, master):
            other = b.read(len(block))
            if other == block:
                for recno in range(first, first + len(block) // rl):
                    if recno in live_listed:
                        still_live[live_listed[recno]] = still_live.get(live_listed[recno], 0) + 1
                continue
            for i in range(len(block) // rl):
                recno = first + i
                was, now = block[i * rl:(i + 1) * rl], other[i * rl:(i + 1) * rl]
                book = live_listed.get(recno)
                if book is None:
                    if now != was:
                        problem('master record %d (not listed) changed' % (recno + 1))
                elif now == was:
                    still_live[book] = still_live.get(book, 0) + 1
                elif now[:1] == b'*' and now[1:] == was[1:]:
                    deleted_now[book] = deleted_now.get(book, 0) + 1
                else:
                    problem('master record %d (%s) changed beyond its delete flag'
                            % (recno + 1, book.decode('cp932', 'replace')))
        tail = master.header_length + master.count * rl
        a.seek(tail)
        b.seek(tail)
        if a.read() != b.read():
            problem('MASTER.DBF changed after its records')
    if not filecmp.cmp(os.path.join(original, 'MASTER.DBT'),
                       os.path.join(result, 'MASTER.DBT'), shallow=False):
        problem('MASTER.DBT changed')

    # The result's JOSEKI.DBF: its earlier records as they were, then copies of listed
    # live master records only.
    joseki_before = Table(os.path.join(original, 'JOSEKI.DBF'))
    joseki = Table(os.path.join(result, 'JOSEKI.DBF'))
    jl = joseki.record_length
    before = b''.join(block for _, block in records(joseki_before.path, joseki_before))
    gained = {}
    if joseki.header_length + joseki.count * jl > os.path.getsize(joseki.path):
        problem('JOSEKI.DBF counts %d records, the file holds fewer' % joseki.count)
    for first, block in records(joseki.path, joseki):
        for i in range(len(block) // jl):
            recno = first + i
            r = block[i * jl:(i + 1) * jl]
            if recno < joseki_before.count:
                if r != before[recno * jl:(recno + 1) * jl]:
                    problem('JOSEKI.DBF record %d (there before) changed' % (recno + 1))
            elif r[:1] != b' ':
                problem('JOSEKI.DBF record %d is marked deleted' % (recno + 1))
            else:
                gained[recno] = r
    copies = {}
    for recno, r in gained.items():
        book = joseki.raw_id(r)
        if book not in expected:
            problem('JOSEKI.DBF record %d holds %s, not a listed live book'
                    % (recno + 1, book.decode('cp932', 'replace')))
        else:
            copies[book] = copies.get(book, 0) + 1

    # Each gained record's values against its master record's.
    by_id = {}
    for recno, book in live_listed.items():
        by_id.setdefault(book, []).append(recno)
    wanted = {recno for book in copies for recno in by_id[book]}
    master_records = {}
    with open(master.path, 'rb') as f:
        for recno in sorted(wanted):
            f.seek(master.header_length + recno * rl)
            master_records[recno] = f.read(rl)
    master_values = master.values(master_records)
    for recno, values in joseki.values(gained).items():
        book = joseki.raw_id(gained[recno])
        if book not in by_id:
            continue
        if not hasattr(values.get('MS_JSKDATE'), 'year'):
            problem('JOSEKI.DBF record %d has no MS_JSKDATE' % (recno + 1))
        copied = {k: v for k, v in values.items() if k != 'MS_JSKDATE'}
        if not any(copied == {k: master_values[m].get(k) for k in copied} for m in by_id[book]):
            problem('JOSEKI.DBF record %d (%s) is not its master record\'s copy'
                    % (recno + 1, book.decode('cp932', 'replace')))

    lost = duplicated = exact = 0
    for book, k in expected.items():
        live, copied = still_live.get(book, 0), copies.get(book, 0)
        if live + copied < k:
            lost += 1
            problem('%s lost: %d of %d live, %d copied'
                    % (book.decode('cp932', 'replace'), live, k, copied))
        if copied > k:
            duplicated += 1
            problem('%s duplicated: %d copies' % (book.decode('cp932', 'replace'), copied))
        if live == 0 and copied == k:
            exact += 1
    other = sum(1 for p in problems if ' lost: ' not in p and ' duplicated: ' not in p)
    print('lost=%d duplicated=%d exact=%d listed=%d other=%d moved=%d'
          % (lost, duplicated, exact, len(expected), other, len(gained)))
    for p in problems[:10]:
        print('  ' + p, file=sys.stderr)
    if len(problems) > 10:
        print('  ... and %d more' % (len(problems) - 10), file=sys.stderr)
    if lost or duplicated or other:
        return 2
    return 0 if exact == len(expected) else 1


if __name__ == '__main__':
    sys.exit(main())
