#!/usr/bin/env python3
"""Keeps the engine free of one platform's headers, so a second platform can build it.

Usage: engine_includes.py ROOT [FOLDER...]   (folders default to the engine's and the CLI's)

Fails, naming file and line, where a source includes:
- a desktop library's header (GTK, GDK, GLib, GIO, WebKit, libsoup, libsecret, or macOS's
  frameworks) anywhere;
- a Linux- or glibc-only header outside a branch guarded by __linux__ or __GLIBC__
  (the guarded branch is where such a call has its one named place, with a fallback
  in its #else).
"""

import pathlib
import re
import sys

DEFAULT_FOLDERS = ["core", "statement", "vault", "drive", "cli"]
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".mm"}

DESKTOP = re.compile(
    r"^(gtk|gdk|glib|gio|gobject|webkit2?|webkitgtk|JavaScriptCore|jsc|libsoup|libsecret)[-/.0-9]*"
    r"|^glib\.h$|^glib-object\.h$"
    r"|^(Cocoa|AppKit|Foundation|WebKit|Security|CoreFoundation|objc)/")
LINUX_ONLY = re.compile(
    r"^(linux|asm|gnu|bits)/"
    r"|^sys/(epoll|inotify|fanotify|eventfd|signalfd|timerfd|sendfile|prctl|sysinfo|vfs|auxv|sysmacros|personality)\.h$"
    r"|^(malloc|mcheck|mntent|features|endian|byteswap|error|argp|obstack|printf|gconv)\.h$")
LINUX_GUARD = re.compile(r"(?<!!)\bdefined\s*\(?\s*(__linux__|__GLIBC__)\b|^\s*(__linux__|__GLIBC__)\s*$")

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
DIRECTIVE = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)$")


def guard(kind, condition):
    """(whether the branch it opens is Linux-only, whether its #else branch is)."""
    condition = condition.strip()
    if kind in ("ifdef", "ifndef"):
        linux = condition in ("__linux__", "__GLIBC__")
        return (linux, False) if kind == "ifdef" else (False, linux)
    if kind in ("if", "elif"):
        if LINUX_GUARD.search(condition):
            return (True, False)
        if re.fullmatch(r"!\s*defined\s*\(?\s*(__linux__|__GLIBC__)\s*\)?", condition):
            return (False, True)
    return (False, False)


def problems(path, shown):
    found = []
    stack = []  # per open #if: [branch is Linux-only, its #else would be]
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        directive = DIRECTIVE.match(line)
        if directive:
            kind, rest = directive.group(1), directive.group(2)
            if kind in ("if", "ifdef", "ifndef"):
                stack.append(list(guard(kind, rest)))
            elif kind == "elif" and stack:
                stack[-1] = list(guard(kind, rest))
            elif kind == "else" and stack:
                stack[-1] = [stack[-1][1], False]
            elif kind == "endif" and stack:
                stack.pop()
            continue
        include = INCLUDE.match(line)
        if not include:
            continue
        header = include.group(1)
        if DESKTOP.search(header):
            found.append(f"{shown}:{number}: <{header}> is a desktop library's header; "
                         "the engine reaches the platform through an interface the shell implements")
        elif LINUX_ONLY.search(header) and not any(branch for branch, _ in stack):
            found.append(f"{shown}:{number}: <{header}> exists only on Linux or with glibc; "
                         "include it inside #if defined(__linux__) or defined(__GLIBC__) with a fallback")
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    folders = argv[2:] or DEFAULT_FOLDERS
    checked = 0
    found = []
    for folder in folders:
        base = root / folder
        if not base.is_dir():
            print(f"{base}: no such folder", file=sys.stderr)
            return 2
        for path in sorted(base.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                checked += 1
                found += problems(path, path.relative_to(root).as_posix())
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) tie the engine to one platform.")
        return 1
    print(f"{checked} files checked: no platform header in {', '.join(folders)}.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
