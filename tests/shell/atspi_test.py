#!/usr/bin/python3
"""The desktop window as a screen reader sees it: through the desktop's accessibility
bus (AT-SPI), the running fendix window must show the main frame's "Nouvelle dépense"
as a push button of that name.

Run inside a session bus and an X server of its own:
    dbus-run-session -- xvfb-run -a atspi_test.py FENDIX FENDIX_CLI

The vault is opened first through `fendix-cli serve` on the same data folder (its folder
prompt answered over the bridge), so the window reopens it by itself at start and shows
the frame. The accessibility bridge stays on: NO_AT_BRIDGE is taken out of the window's
environment.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import pyatspi

TIMEOUT_S = 90


def call(origin, token, method, params=None):
    request = urllib.request.Request(
        f"{origin}/api",
        data=json.dumps({"method": method, "params": params}).encode(),
        headers={"Content-Type": "application/json", "X-Fendix-Token": token},
    )
    with urllib.request.urlopen(request, timeout=TIMEOUT_S) as answer:
        return json.load(answer)["value"]


def open_vault_in_browser_mode(cli, env, folder):
    """Opens (creating) the local vault `folder` through fendix-cli serve, which records it
    as the device's last vault."""
    serve = subprocess.Popen([cli, "serve"], env=env, stdout=subprocess.PIPE, text=True)
    try:
        url = serve.stdout.readline().strip()
        origin, token = url.split("/#token=")[0].rstrip("/"), url.split("#token=")[1]
        events = urllib.request.urlopen(f"{origin}/api/events?token={token}", timeout=TIMEOUT_S)

        # Server-sent events: "event:" and "data:" lines, one event to each blank line.
        def answer_the_folder_prompt():
            kind, data = None, []
            for raw in events:
                line = raw.decode().rstrip("\n")
                if line.startswith("event:"):
                    kind = line[6:].strip()
                elif line.startswith("data:"):
                    data.append(line[5:].removeprefix(" "))
                elif line == "":
                    if kind == "dialog":
                        question = json.loads("\n".join(data))
                        if question.get("kind") == "pickFolder":
                            call(origin, token, "dialogAnswer", {"id": question["id"], "value": folder})
                            return
                    kind, data = None, []

        prompt = threading.Thread(target=answer_the_folder_prompt, daemon=True)
        prompt.start()
        call(origin, token, "openLocal")
        events.close()
        state = call(origin, token, "state")
        assert state["bound"], state
    finally:
        serve.terminate()
        serve.wait(TIMEOUT_S)


def find(accessible, role, name, depth=0):
    """The first descendant with this role and name, depth first."""
    if accessible is None or depth > 60:
        return None
    try:
        if accessible.getRole() == role and accessible.name == name:
            return accessible
        children = list(accessible)
    except Exception:  # a node that went away while walking
        return None
    for child in children:
        found = find(child, role, name, depth + 1)
        if found is not None:
            return found
    return None


def fendix_application():
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.name in ("fendix", "io.fendix.app", "Fendix"):
                return app
        except Exception:
            continue
    return None


def main():
    fendix, cli = sys.argv[1], sys.argv[2]
    root = tempfile.mkdtemp(prefix="fendix-atspi-")
    window = None
    try:
        home = os.path.join(root, "home")
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_CONFIG_HOME=os.path.join(home, ".config"))
        env.pop("NO_AT_BRIDGE", None)
        os.makedirs(env["XDG_CACHE_HOME"])
        open_vault_in_browser_mode(cli, env, os.path.join(root, "Budget"))

        window = subprocess.Popen([fendix], env=env)
        deadline = time.monotonic() + TIMEOUT_S
        button = None
        while button is None and time.monotonic() < deadline:
            assert window.poll() is None, f"fendix exited ({window.returncode})"
            app = fendix_application()
            if app is not None:
                button = find(app, pyatspi.ROLE_PUSH_BUTTON, "Nouvelle dépense")
            if button is None:
                time.sleep(0.5)
        if button is None:
            names = [a.name for a in pyatspi.Registry.getDesktop(0) if a is not None]
            print(f"no push button \"Nouvelle dépense\" on the accessibility bus; applications: {names}")
            return 1
        # A real control of the window: a screen reader can press it from the bus.
        assert button.queryAction().nActions > 0, "the button offers no action"
        print("found: push button \"Nouvelle dépense\" in the fendix window")
        return 0
    finally:
        if window is not None:
            window.terminate()
            try:
                window.wait(30)
            except subprocess.TimeoutExpired:
                window.kill()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
