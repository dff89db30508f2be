#!/usr/bin/env python3
"""Start-up of the desktop window, as a user launches it: from process start to the first
frame with content on the X screen, and to the page ready for input, with the share of
each step (GTK, the engine and device database, the web process, the page).

Run on a quiet machine, inside a display of its own:
    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" bench/startup.py [--runs N] PROGRAM...

Several programs (an older build beside the new one) are run in turns, so that they share
whatever else the machine is doing; each is reported on its own.

Each run starts the program with a fresh data folder (the chooser). With --data DIR, each
run starts instead from a copy of DIR/data, a data folder that opened a vault before (make
one with `node bench/start_at_scale.mjs --prepare DIR FENDIX_CLI`): the run then ends when
the page has the dashboard's figures, and the steps of the restart are reported. The screen is read with xwd every few milliseconds; a frame
"with content" has more than two colours in it. The program's own steps come from
FENDIX_STARTUP_TRACE (shell/startup_trace.h), counted from the same process start.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

LIMIT_S = 60


def boot_ms():
    return time.clock_gettime(time.CLOCK_BOOTTIME) * 1000.0


def process_start_ms(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return int(fields[19]) * 1000.0 / os.sysconf('SC_CLK_TCK')


def screen_has_content():
    shot = subprocess.run(['xwd', '-root', '-silent'], capture_output=True).stdout
    pixels = shot[-1280 * 800 * 4:]
    # The black screen, then a window filled with one colour, have a colour or two; text has many.
    return len(set(pixels[i:i + 4] for i in range(0, len(pixels), 4 * 13))) > 6


def one_run(program, prepared=None):
    data = tempfile.mkdtemp(prefix='fendix-startup-')
    if prepared:
        shutil.rmtree(data)
        shutil.copytree(os.path.join(prepared, 'data'), data)
    last_step = 'page answered dashboardView' if prepared else 'page calls recentVaults'
    env = dict(os.environ, XDG_DATA_HOME=data, XDG_CACHE_HOME=data, FENDIX_STARTUP_TRACE='1', NO_AT_BRIDGE='1')
    log = open(os.path.join(data, 'stderr'), 'w+')
    proc = subprocess.Popen([program], env=env, stderr=log, stdout=subprocess.DEVNULL)
    start = process_start_ms(proc.pid)
    first_content = None
    while boot_ms() - start < LIMIT_S * 1000:
        if screen_has_content():
            first_content = boot_ms() - start
            break
        time.sleep(0.02)
    # The page is ready for input when the chooser has asked for the recent vaults.
    while boot_ms() - start < LIMIT_S * 1000:
        log.seek(0)
        if last_step in log.read():
            break
        time.sleep(0.02)
    time.sleep(0.3)
    proc.terminate()
    proc.wait()
    log.seek(0)
    steps = {}
    for line in log:
        if line.startswith('fendix-startup '):
            _, ms, step = line.rstrip('\n').split(' ', 2)
            steps.setdefault(step, float(ms))  # the first time: a view is asked again after each change
    shutil.rmtree(data, ignore_errors=True)
    steps['first frame with content on screen'] = first_content
    return steps


def report(program, runs):
    order = ['main', 'gtk ready', 'engine and device database open', 'page load started', 'window shown',
             'first frame with content on screen', 'first screen read', 'ledger loaded', 'page committed',
             'page calls appInfo', 'page loaded', 'page calls recentVaults', 'page calls state', 'page answered state',
             'first dashboard made', 'page calls dashboardView',
             'page answered dashboardView', 'page calls trendsView', 'page answered trendsView']
    print(f'{program}, {len(runs)} runs, milliseconds from process start: median (min-max)')
    for name in order:
        values = [r[name] for r in runs if r.get(name) is not None]
        if values:
            print(f'  {statistics.median(values):7.0f}  ({min(values):.0f}-{max(values):.0f})  {name}')


def main():
    args = sys.argv[1:]
    runs = 5
    prepared = None
    while args[:1] in (['--runs'], ['--data']):
        if args[0] == '--runs':
            runs = int(args[1])
        else:
            prepared = args[1]
        args = args[2:]
    programs = args or ['build/shell/fendix']
    results = {p: [] for p in programs}
    for _ in range(runs):
        for p in programs:
            results[p].append(one_run(p, prepared))
    for p in programs:
        report(p, results[p])


if __name__ == '__main__':
    main()
