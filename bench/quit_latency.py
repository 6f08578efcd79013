#!/usr/bin/env python3
"""How long Korvanta takes to end once it is asked to quit while work is under way.

Runs the built program from its bundle, as a user does, each time with a fresh HOME, in process and
network namespaces of its own (so its fixed ports and its helper's stale-copy kill touch nothing
else), under a virtual X server with a session bus of its own. For each kind of work below it starts
the program, gets the work going, then quits it, either through the menu's route (POST /tray/quit)
or with SIGTERM, and measures from just before the quit until the program's process is gone.

  python3 bench/quit_latency.py [--build BUILD_DIR] [--runs N] [--work NAME ...] [--show-slow SECONDS]

Prints one line per run and then, per work and per way, the median and the worst in seconds; with
--show-slow, also the program's output of every run that took longer than that. Run it beside a
load (one busy loop per core) to see the figures under load; it starts none itself.

The works:
  first-run-arm  a first run: the interceptor's arm is under way when the quit comes
  rehydrate      an MCP rehydrate_workspace held by the simulated desktop (an application that runs
                 but never shows a window, twice, then one that never finishes starting)
  reset          16 clients posting /tray/reset-workspace back to back
  mcp-64         64 MCP clients calling rename_layer back to back
"""
import argparse
import datetime
import http.client
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORKS = ["first-run-arm", "rehydrate", "reset", "mcp-64"]
WAYS = ["tray-quit", "sigterm"]
GUARD = 60.0  # seconds any awaited event may take

DESKTOP = {
    "screens": [{"name": "Main", "frame": {"x": 0, "y": 0, "width": 1920, "height": 1080}}],
    "applications": [{"pid": 505, "bundle_id": "com.example.clipboard", "name": "Clipboard",
                      "activation_policy": "accessory"}],
    "installed_bundles": [{"bundle_id": "com.example.stuck", "name": "Stuck", "polls_to_start": 1000000}],
}


def app(ident, bundle, number, key):
    return {"id": ident, "bundle_id": bundle, "name": bundle, "cg_window_id": number, "shortcut_key": key}


LAYOUT = {"id": "w", "name": "Held", "screens": [{
    "id": "main", "name": "Main", "display_index": 0, "x": 0, "y": 0, "width": 1920, "height": 1080,
    "active_layer": 0, "layers": [{"id": "l0", "name": "Layer 1", "index": 0, "sections": [{
        "id": "a", "name": "A", "shortcut_key": 1, "x": 0, "y": 0, "width": 1920, "height": 1080,
        "apps": [app("c1", "com.example.clipboard", 7001, 1), app("c2", "com.example.clipboard", 7002, 2),
                 app("s1", "com.example.stuck", 7003, 3)]}]}]}]}


def post(port, path, body=None, timeout=GUARD):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    headers = {"Content-Type": "application/json"} if body is not None else {}
    connection.request("POST", path, body=body, headers=headers)
    reply = connection.getresponse().read()
    connection.close()
    return reply


def tool_call(name, arguments):
    return json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                       "params": {"name": name, "arguments": arguments}})


class Program:
    """The program with its output read line by line on a thread."""

    def __init__(self, bundle, home, first_run):
        data = os.path.join(home, "Library", "Application Support", "Korvanta")
        os.makedirs(data)
        with open(os.path.join(home, "desktop.json"), "w") as f:
            json.dump(DESKTOP, f)
        if not first_run:
            with open(os.path.join(data, "workspace.json"), "w") as f:
                json.dump(LAYOUT, f)
            with open(os.path.join(data, "prefs.json"), "w") as f:
                json.dump({"onboarding_completed": True, "launch_at_login": False}, f)
        environment = {k: v for k, v in os.environ.items() if k not in ("HOME", "SPDLOG_LEVEL", "NO_COLOR")}
        environment.update(HOME=home, NO_COLOR="1", KORVANTA_DESKTOP_FIXTURE=os.path.join(home, "desktop.json"),
                           SPDLOG_LEVEL="korvanta=info,korvanta_lib::workspace_ops=debug")
        self.process = subprocess.Popen([bundle], env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line)
                self.changed.notify_all()

    def await_line(self, text):
        with self.changed:
            if not self.changed.wait_for(lambda: any(text in line for line in self.lines), GUARD):
                raise RuntimeError("no line with %r; output:\n%s" % (text, "".join(self.lines)))


class Load:
    """Clients that send one request after another until the program is gone."""

    def __init__(self, clients, port, path, body_of):
        self.threads = [threading.Thread(target=self._client, args=(port, path, body_of, i), daemon=True)
                        for i in range(clients)]
        self.sent = 0
        self.lock = threading.Lock()
        for thread in self.threads:
            thread.start()

    def _client(self, port, path, body_of, index):
        round_ = 0
        while True:
            try:
                post(port, path, body_of(index, round_))
            except (OSError, http.client.HTTPException):
                return
            round_ += 1
            with self.lock:
                self.sent += 1

    def await_busy(self, requests):
        deadline = time.monotonic() + GUARD
        while time.monotonic() < deadline:
            with self.lock:
                if self.sent >= requests:
                    return
            time.sleep(0.01)
        raise RuntimeError("the load did not get going")

    def join(self, timeout):
        for thread in self.threads:
            thread.join(timeout)


def start_work(work, program):
    """Gets the work going; what must be waited for at the end."""
    if work == "first-run-arm":
        return []
    if work == "rehydrate":
        held = threading.Thread(target=lambda: _ignore(lambda: post(3025, "/mcp", tool_call("rehydrate_workspace", {}))),
                                daemon=True)
        held.start()
        program.await_line("name=rehydrate_workspace")
        return [held]
    if work == "reset":
        load = Load(16, 3026, "/tray/reset-workspace", lambda i, r: None)
        load.await_busy(16)
        return [load]
    if work == "mcp-64":
        rename = lambda i, r: tool_call("rename_layer", {"screen_id": "main", "layer_index": 0, "name": "L%d-%d" % (i, r)})
        load = Load(64, 3025, "/mcp", rename)
        load.await_busy(64)
        return [load]
    raise ValueError(work)


def _ignore(call):
    try:
        call()
    except (OSError, http.client.HTTPException):
        pass


def one_run(bundle, work, way):
    with tempfile.TemporaryDirectory(prefix="korvanta-quit-") as home:
        program = Program(bundle, home, first_run=(work == "first-run-arm"))
        try:
            program.await_line("tray control listening")
            program.await_line("spawned KorvantaMenu helper")
            waits = start_work(work, program)
            begun = time.monotonic()
            sent_at = datetime.datetime.now(datetime.timezone.utc).strftime("%H:%M:%S.%f")
            if way == "tray-quit":
                answer = post(3026, "/tray/quit")
                if answer != b"ok":
                    raise RuntimeError("the quit answered %r" % answer)
            else:
                program.process.send_signal(signal.SIGTERM)
            # A blocking wait: woken by the program's end, not polled. A program that outlives the
            # guard is killed, which shows as a time past the guard.
            guard = threading.Timer(GUARD, program.process.kill)
            guard.start()
            program.process.wait()
            took = time.monotonic() - begun
            guard.cancel()
            for wait in waits:
                wait.join(GUARD)
            return took, ["quit sent at %s\n" % sent_at] + program.lines
        finally:
            if program.process.poll() is None:
                program.process.kill()
                program.process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--work", nargs="*", choices=WORKS, default=WORKS)
    parser.add_argument("--show-slow", type=float, default=None, metavar="SECONDS")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    bundle = os.path.join(os.path.abspath(arguments.build), "Korvanta.app", "Contents", "MacOS", "Korvanta")
    if not os.access(bundle, os.X_OK):
        sys.exit("quit_latency: %s is missing; build it first" % bundle)
    if not arguments.inside:
        # A virtual X server, namespaces of its own and a session bus, then this script again inside.
        command = ["xvfb-run", "-a", "-s", "-screen 0 1920x1080x24", os.path.join(ROOT, "tests", "support", "own-namespace"),
                   "dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inside", "--build",
                   arguments.build, "--runs", str(arguments.runs), "--work", *arguments.work]
        if arguments.show_slow is not None:
            command += ["--show-slow", str(arguments.show_slow)]
        sys.exit(subprocess.call(command))

    figures = {}
    for work in arguments.work:
        for way in WAYS:
            for run in range(arguments.runs):
                took, output = one_run(bundle, work, way)
                figures.setdefault((work, way), []).append(took)
                print("%-14s %-10s run %2d: %.2f s" % (work, way, run + 1, took), flush=True)
                if arguments.show_slow is not None and took > arguments.show_slow:
                    print("".join(output), flush=True)
    print()
    print("%-14s %-22s %-22s" % ("work", "tray-quit median/worst", "sigterm median/worst"))
    for work in arguments.work:
        cells = []
        for way in WAYS:
            times = figures[(work, way)]
            cells.append("%.2f s / %.2f s" % (statistics.median(times), max(times)))
        print("%-14s %-22s %-22s" % (work, cells[0], cells[1]))


if __name__ == "__main__":
    main()
