#!/usr/bin/env python3
"""Wall time and peak resident memory of whole fendix-cli commands on a large vault, beside
the V8 reference reading and parsing the same vault, in one run:

    bench/whole_commands.py [--size 1000000] CLI [CLI...]

The vault is $FENDIX_PERF_DATA/ledger-<size>/vault (FENDIX_PERF_DATA: /work/perfdata),
copied to a temp folder (add writes to it; each CLI gets its own copy). The programs run
in turns, so they share whatever else the machine is doing. Measured with /usr/bin/time.
"""
import os
import shutil
import subprocess
import sys
import tempfile

ADD = ['--date', '2024-12-01', '--montant', '-12,5', '--panier', 'Besoin', '--description', 'Banc d\'essai']


def timed(argv, cwd=None, env=None):
    r = subprocess.run(['/usr/bin/time', '-f', '%e %M'] + argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise SystemExit(f'{argv} failed: {r.stderr}')
    seconds, kb = r.stderr.strip().splitlines()[-1].split()
    return float(seconds), int(kb) / 1024


def main():
    args = sys.argv[1:]
    size = '1000000'
    if args[:1] == ['--size']:
        size, args = args[1], args[2:]
    if not args:
        raise SystemExit(__doc__)
    perf = os.environ.get('FENDIX_PERF_DATA', '/work/perfdata')
    source = os.path.join(perf, f'ledger-{size}', 'vault')
    root = tempfile.mkdtemp(prefix='fendix-whole-commands-')
    try:
        rows = []
        rows.append(('V8 reference (node js/vault.js)',) +
                    timed(['node', '--expose-gc', 'js/vault.js', f'ledger-{size}/vault'], cwd=perf))
        for i, cli in enumerate(args):
            vault = os.path.join(root, f'vault-{i}')
            shutil.copytree(source, vault)
            env = dict(os.environ, XDG_DATA_HOME=os.path.join(root, f'data-{i}'))
            for name, words in [('check', ['check', vault]), ('export --csv', ['export', '--csv', vault]),
                                ('export --json', ['export', '--json', vault]), ('add', ['add', vault] + ADD)]:
                rows.append((f'{cli} {name}',) + timed([cli] + words, env=env))
        with open('/proc/loadavg') as f:
            print(f'{size} movements; load average {f.read().split()[:3]}')
        reference = rows[0][1]
        for name, seconds, mb in rows:
            print(f'  {seconds:7.2f} s  {mb:7.0f} MB  {seconds / reference:5.2f}× ref time  {name}')
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == '__main__':
    main()
