#!/usr/bin/python3
"""Checks a register after a run of vessaro.exe, with python3-dbfread (independent of the
engine): exactly the given book IDs moved from MASTER.DBF to JOSEKI.DBF.

Usage: check_deaccession.py REGISTER DATE_FROM DATE_TO MASTER_RECORDS ID...

MASTER.DBF must still hold MASTER_RECORDS records, of which exactly those with the given
IDs are deleted; JOSEKI.DBF must hold one live copy of each, every column equal to the
master record's, MS_JSKDATE between DATE_FROM and DATE_TO (YYYY-MM-DD, the days the run
started and ended). Prints what differs and exits 1, or prints "ok".
"""
import os
import sys

# The project's dbfread set-up: its dBASE IV memo reader reads the lengths these files give.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
import dbfread_oracle  # noqa: E402,F401  (patches dbfread's memo readers on import)
from dbfread import DBF  # noqa: E402


def table(folder, name):
    return DBF(os.path.join(folder, name), encoding='cp932', load=True,
               char_decode_errors='strict')


def main():
    folder, date_from, date_to, count = sys.argv[1:5]
    ids = sys.argv[5:]
    problems = []
    master = table(folder, 'MASTER.DBF')
    joseki = table(folder, 'JOSEKI.DBF')

    total = len(master.records) + len(master.deleted)
    if total != int(count):
        problems.append('MASTER.DBF holds %d records, not %s' % (total, count))
    deleted = {r['MS_BOOKID']: r for r in master.deleted}
    if sorted(deleted) != sorted(ids):
        problems.append('deleted in MASTER.DBF: %s, expected %s' % (sorted(deleted), sorted(ids)))
    live_ids = [r['MS_BOOKID'] for r in master.records]
    if set(live_ids) & set(ids):
        problems.append('still live in MASTER.DBF: %s' % sorted(set(live_ids) & set(ids)))

    if joseki.deleted:
        problems.append('JOSEKI.DBF has %d deleted records' % len(joseki.deleted))
    copies = joseki.records
    if sorted(r['MS_BOOKID'] for r in copies) != sorted(ids):
        problems.append('in JOSEKI.DBF: %s, expected %s'
                        % (sorted(r['MS_BOOKID'] for r in copies), sorted(ids)))
    for copy in copies:
        original = deleted.get(copy['MS_BOOKID'])
        if original is None:
            continue
        for name, value in copy.items():
            if name == 'MS_JSKDATE':
                stamped = value.isoformat() if value else None
                if stamped is None or not date_from <= stamped <= date_to:
                    problems.append('%s: MS_JSKDATE %s, expected %s..%s'
                                    % (copy['MS_BOOKID'], stamped, date_from, date_to))
            elif original.get(name) != value:
                problems.append('%s: %s is %r in JOSEKI.DBF, %r in MASTER.DBF'
                                % (copy['MS_BOOKID'], name, value, original.get(name)))

    for p in problems:
        print(p)
    if problems:
        return 1
    print('ok: %d books moved, %d records in MASTER.DBF' % (len(ids), total))
    return 0


if __name__ == '__main__':
    sys.exit(main())
