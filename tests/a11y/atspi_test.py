#!/usr/bin/python3
"""The launcher as a screen reader sees it on Linux: through AT-SPI, on a virtual X server
with a session bus of its own. The tree holds the main view's entries, links and check
boxes with their states, and pressing "Server Status" through its accessible action opens
that view (its links and the list "Servers" appear), whose "‹  Back" gives the main view
back.

    /usr/bin/python3 atspi_test.py LAUNCHER

Exit status 77 (skipped) when what AT-SPI needs is not installed: Debian's at-spi2-core,
python3-pyatspi (for /usr/bin/python3), dbus-run-session and Xvfb.
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
SESSION_MARK = "TARVSD_ATSPI_SESSION"


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIPPED)


def missing_packages():
    missing = []
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi2-core")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("python3-pyatspi")
    for tool, package in (("dbus-run-session", "dbus-daemon"), ("dbus-send", "dbus-bin"), ("Xvfb", "xvfb"),
                          ("xdotool", "xdotool")):
        if not shutil.which(tool):
            missing.append(package)
    return missing


def wait_for(what, check, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError("gave up waiting for " + what)


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise AssertionError("Xvfb did not start")
    return server, ":" + number.decode().strip()


SERVERS = [
    {"name": "Tarvesh_Battle", "map": "Snowy Village", "online_count": 14, "max_agents": 60},
    {"name": "Tarvesh_Siege", "map": "Castle Siege", "online_count": 0, "max_agents": 64},
]


class ServerList(http.server.BaseHTTPRequestHandler):
    """The backend's server list, on loopback; every other request is not found."""

    def do_GET(self):
        body = json.dumps(SERVERS).encode() if self.path.startswith("/api/servers/public/") else b""
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_backend():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ServerList)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def launcher_folder(root, launcher, backend):
    """A launcher of its own in ROOT/bin: its settings and log beside it, the server list
    from BACKEND and every other address it would ask pointing at a closed loopback port, so
    that nothing leaves the machine."""
    bin_dir = os.path.join(root, "bin")
    os.makedirs(bin_dir)
    exe = os.path.join(bin_dir, os.path.basename(launcher))
    try:
        os.link(launcher, exe)
    except OSError:
        shutil.copy2(launcher, exe)
    nowhere = "http://127.0.0.1:9"
    deployment = {
        "WEBSITE_URL": nowhere + "/",
        "TARVSD_BACKEND_URL": backend + "/api",
        "PATCH_MANIFEST_URL": nowhere + "/patch.json",
        "DEV_LAUNCHER_MANIFEST_URLS": [nowhere + "/launcher.json"],
        "DEV_MODULE_SOURCES": [nowhere + "/module"],
        "DEV_MODULE_MIRROR_MANIFEST": nowhere + "/mirror.json",
        "DEV_MODULE_MIRROR_ZIP": nowhere + "/mirror.zip",
    }
    with open(os.path.join(bin_dir, "deployment.json"), "w") as out:
        json.dump(deployment, out)
    return exe


def walk(node, depth=0):
    """Every node under NODE, NODE first."""
    yield node
    if depth > 12:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def run(launcher):
    import pyatspi

    def the_app():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name.startswith("tarvsd-launcher"):
                return app
        return None

    def shown(app):
        """Name -> node of every node on screen (the first of a name)."""
        nodes = {}
        for node in walk(app):
            states = node.getState()
            if node.name and states.contains(pyatspi.STATE_SHOWING) and node.name not in nodes:
                nodes[node.name] = node
        return nodes

    xvfb, display = start_xvfb()
    backend = start_backend()
    root = tempfile.mkdtemp(prefix="tarvsd-atspi-")
    launcher_process = None
    try:
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                        "variant:boolean:true"], check=True, stdout=subprocess.DEVNULL)
        exe = launcher_folder(root, launcher, "http://127.0.0.1:%d" % backend.server_address[1])
        for folder in ("home", "config", "run"):
            os.makedirs(os.path.join(root, folder), mode=0o700)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", HOME=os.path.join(root, "home"),
                   XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_RUNTIME_DIR=os.path.join(root, "run"),
                   QT_ACCESSIBILITY="1")
        env.pop("QT_SCALE_FACTOR", None)
        launcher_process = subprocess.Popen([exe], cwd=os.path.dirname(exe), env=env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)

        app = wait_for("the launcher on the accessibility bus", the_app)
        # No window manager on the virtual screen: the window is given the input focus as one
        # would give it.
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tarvesh Drovane$", "windowfocus",
                        "--sync"], env=env, timeout=20, check=True, stdout=subprocess.DEVNULL)
        nodes = wait_for("the main view's entries", lambda: (lambda n: n if "Play" in n else None)(shown(app)))

        expected = {
            "Play": pyatspi.ROLE_PUSH_BUTTON,
            "Visit the Website": pyatspi.ROLE_LINK,
            "Marketplace": pyatspi.ROLE_PUSH_BUTTON,
            "Server Status": pyatspi.ROLE_PUSH_BUTTON,
            "Install shaders (optional)": pyatspi.ROLE_LINK,
            "Fix Server List (Favorites)": pyatspi.ROLE_LINK,
            "Undo Server List Fix": pyatspi.ROLE_LINK,
            "Change Warband path...": pyatspi.ROLE_LINK,
            "Push Discord Rich Presence while playing": pyatspi.ROLE_CHECK_BOX,
            "Check automatically for updates": pyatspi.ROLE_CHECK_BOX,
        }
        faults = []
        for name, role in expected.items():
            node = nodes.get(name)
            if node is None:
                faults.append("no %r in the tree" % name)
            elif node.getRole() != role:
                faults.append("%r is a %s" % (name, node.getRoleName()))
        play = nodes.get("Play")
        if play is not None:
            states = play.getState()
            # No game on this machine: Play is there, focused, and refused.
            if not states.contains(pyatspi.STATE_FOCUSED):
                faults.append("Play does not have the focus")
            if states.contains(pyatspi.STATE_ENABLED):
                faults.append("Play is enabled without a game")
        for box in ("Push Discord Rich Presence while playing", "Check automatically for updates"):
            if box in nodes and not nodes[box].getState().contains(pyatspi.STATE_CHECKED):
                faults.append("%r is not checked" % box)
        servers = nodes.get("Server Status")
        if servers is None or servers.queryAction().nActions < 1:
            faults.append("'Server Status' has no action")
        if faults:
            raise AssertionError("; ".join(faults))

        servers.queryAction().doAction(0)
        view = wait_for("the server status view after pressing 'Server Status'",
                        lambda: (lambda n: n if "Refresh" in n and "Play" not in n else None)(shown(app)))
        view = wait_for("the server list's rows", lambda: (lambda n: n if "Servers" in n else None)(shown(app)))
        servers_list = view["Servers"]
        rows = [servers_list.getChildAtIndex(i) for i in range(servers_list.childCount)]
        read = [(row.name, row.getRole()) for row in rows]
        if servers_list.getRole() != pyatspi.ROLE_LIST or read != [
                ("Battle, Tarvesh_Battle, Snowy Village, 14 / 60", pyatspi.ROLE_LIST_ITEM),
                ("Siege, Tarvesh_Siege, Castle Siege, empty", pyatspi.ROLE_LIST_ITEM)]:
            raise AssertionError("the list 'Servers' reads %s" % read)
        back = view.get("\u2039  Back")
        if back is None:
            raise AssertionError("the server status view shows no Back link: %s" % sorted(view))
        back.queryAction().doAction(0)
        wait_for("the main view after pressing Back", lambda: "Play" in shown(app))
        print("ok: %d named nodes on the main view; 'Server Status' pressed through AT-SPI opened the server status "
              "view; Back gave the main view back" % len(nodes))
    finally:
        if launcher_process is not None:
            launcher_process.kill()
            launcher_process.wait()
        xvfb.kill()
        xvfb.wait()
        backend.shutdown()
        shutil.rmtree(root, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if os.environ.get(SESSION_MARK) != "1":
        missing = missing_packages()
        if missing:
            skip("AT-SPI needs " + ", ".join(missing) + " (scripts/install-deps.sh installs them)")
        env = dict(os.environ, **{SESSION_MARK: "1"})
        return subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), sys.argv[1]],
                              env=env).returncode
    run(os.path.abspath(sys.argv[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
