#!/usr/bin/env python3
"""Wall time and peak resident memory of `fendix-cli statement --json` on a large bank
statement made on the fly (a CSV of 2 million rows, about 40 MB, by default):

    bench/statement_memory.py [--rows 2000000] CLI [CLI...]

Each program reads the same file in turn, its output thrown away; measured with
/usr/bin/time -v. Give an older build's fendix-cli beside the new one to compare.
"""
import os
import subprocess
import sys
import tempfile


def make_statement(path, rows):
    with open(path, 'w', encoding='utf-8') as f:
        f.write('Date;Libellé;Montant\n')
        for i in range(rows):
            f.write(f'2024-{i % 12 + 1:02d}-{i % 28 + 1:02d};CB{i % 97};-{i % 90 + 1},5\n')


def measured(argv):
    r = subprocess.run(['/usr/bin/time', '-v'] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise SystemExit(f'{argv} failed: {r.stderr}')
    fields = dict(line.strip().split(': ', 1) for line in r.stderr.splitlines() if ': ' in line)
    return fields['Elapsed (wall clock) time (h:mm:ss or m:ss)'], int(fields['Maximum resident set size (kbytes)']) / 1024


def main():
    args = sys.argv[1:]
    rows = 2_000_000
    if args[:1] == ['--rows']:
        rows, args = int(args[1]), args[2:]
    if not args:
        raise SystemExit(__doc__)
    with tempfile.TemporaryDirectory(prefix='fendix-statement-memory-') as root:
        statement = os.path.join(root, 'releve.csv')
        make_statement(statement, rows)
        print(f'{rows} rows, {os.path.getsize(statement) / 1e6:.0f} MB')
        for cli in args:
            wall, mb = measured([cli, 'statement', statement, '--json'])
            print(f'  {wall:>8}  {mb:7.0f} MB  {cli} statement --json')


if __name__ == '__main__':
    main()
