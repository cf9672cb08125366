#!/usr/bin/python3
"""The built program as a screen reader meets it on Linux.

The test starts an X server of its own (Xvfb) with a window manager (openbox), a private
session bus, the accessibility bus (at-spi-bus-launcher) and its registry (at-spi2-registryd),
then the program with Qt's accessibility bridge switched on. Keys go in through xdotool, as a
person who does not use the mouse presses them; what comes out is read with pyatspi, as a
screen reader reads it: the accessible tree of every window (role, name, whether it takes the
focus), where the focus goes when a window opens and closes, and the events a reader announces.

Every process the test starts is ended by its process id, also when a check fails, and dies
with the test if the test itself dies, through a parent-death signal (SIGTERM for the bus
launcher, which then ends the accessibility bus it runs). A helper's own child that outlives
its parent comes to the test, its subreaper, which ends it by its pid too.

Exit status: 0 when every row of the table holds, 1 when one does not, 77 (a skip) only when
a tool the test needs is not installed.
"""

import ctypes
import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
DEADLINE_S = 150  # the whole run; CTest's own limit is 180 s
WAIT_S = 30  # one condition: a window, a focus, an event; an upper bound for a loaded machine

START_NAME = "Lirovane — программа для создания караоке коллекций. Enter — открыть коллекцию"
CAPTION = "Моя коллекция"
NEW_CAPTION = "Новый заголовок"
ENTRY3_NAME = "Калинка"
ENTRY5_NAME = "Тройка"
# Tab from the first play button: the test leaves the focus here and expects it back.
HOME_BUTTON = "Воспроизвести 2"

ORDINALS = ["первой", "второй", "третьей", "четвёртой", "пятой", "шестой", "седьмой",
            "восьмой", "девятой", "десятой"]
MENUS = [
    ("mnuKaraoke", "Караоке", ["Сохранить изменения", "Сбить все настройки", None, "Выход"]),
    ("mnuSong", "Песня",
     ["Текст песни", "Пауза", "Остановить", None, "Тональность выше", "Тональность ниже",
      "Темп быстрее", "Темп медленнее", "Исходная тональность и темп", "Мелодия", None,
      "Громче", "Тише", None, "Кодировка текста"]),
    ("mnuMicrophone", "Микрофон",
     ["Слышать себя", "Эхо", None, "Микрофон громче", "Микрофон тише", None, "Устройство", None,
      "Записывать исполнение"]),
    ("mnuParameters", "Параметры",
     ["Выбрать путь к MIDI файлам", None, "Заголовок окна", "Настройки окна"]),
    ("mnuhelp", "Справка", ["Что делать-то?", None, "О программе"]),
]
WINDOW_ROLES = ("frame", "window", "dialog")

TOOLS = ["Xvfb", "openbox", "xdotool", "xprop", "setxkbmap", "dbus-daemon", "setpriv"]
ATSPI_TOOLS = ["/usr/libexec/at-spi-bus-launcher", "/usr/libexec/at-spi2-registryd"]
SESSION_CONF = "/usr/share/dbus-1/session.conf"

PR_SET_CHILD_SUBREAPER = 36
libc = ctypes.CDLL(None, use_errno=True)


class HarnessError(Exception):
    """A step could not be carried out, so the rows behind it cannot be judged."""


def wait_until(condition, timeout=WAIT_S, pump=None):
    """Polls condition until it holds or the time is up; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        if pump:
            pump()
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(0.03)


# ---------------------------------------------------------------------------------------------
# The processes

class Processes:
    """Every process of the run: started with a parent-death signal, ended by its pid."""

    def __init__(self):
        self.started = []
        self.left_behind = []  # (pid, command line) of helpers' children the sweep ended

    def start(self, args, env, death_signal="KILL", **kwargs):
        # setpriv sets the parent-death signal and then executes the program itself, so the
        # signal is the program's; no Python runs between fork and exec.
        process = subprocess.Popen(["setpriv", "--pdeathsig", death_signal, "--"] + args,
                                   env=env, stdin=subprocess.DEVNULL, **kwargs)
        self.started.append(process)
        return process

    def run(self, args, env, timeout=10):
        """A small tool, run to its end (and ended by its pid if it does not end)."""
        process = self.start(args, env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop(process)
            raise HarnessError("%s did not finish" % " ".join(args))
        finally:
            self.started.remove(process)
        return process.returncode, out.decode(errors="replace"), err.decode(errors="replace")

    @staticmethod
    def stop(process):
        if process.poll() is not None:
            return
        process.terminate()
        try:
            process.wait(timeout=3)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=3)

    def stop_all(self):
        for process in reversed(self.started):
            self.stop(process)
        self.started = []
        # A helper's own child (a bus a launcher ran, a service a bus started) that outlives
        # its parent is handed to the test, the subreaper, which ends it by its pid.
        end = time.monotonic() + 5
        while True:
            self.reap()
            orphans = self.orphans()
            if not orphans or time.monotonic() > end:
                break
            for pid, command in orphans:
                if (pid, command) not in self.left_behind:
                    self.left_behind.append((pid, command))
                self.signal(pid, signal.SIGTERM)
            time.sleep(0.1)
        for pid, _ in self.orphans():
            self.signal(pid, signal.SIGKILL)
        time.sleep(0.1)
        self.reap()

    @staticmethod
    def signal(pid, number):
        try:
            os.kill(pid, number)
        except ProcessLookupError:
            pass

    @staticmethod
    def reap():
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return

    @staticmethod
    def orphans():
        """Our children that are still alive (zombies are reaped, not counted)."""
        me = os.getpid()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                    command = cmdline.read().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if int(fields[1]) == me and fields[0] != "Z":
                found.append((int(entry), command.strip()))
        return found


# ---------------------------------------------------------------------------------------------
# The table

class Table:
    def __init__(self):
        self.rows = []  # (window, control, what, expected, actual, ok)

    def check(self, window, control, what, expected, actual, ok=None):
        if ok is None:
            ok = expected == actual
        self.rows.append((window, control, what, expected, actual, bool(ok)))
        return ok

    def fail(self, window, control, what, reason):
        self.rows.append((window, control, what, "-", reason, False))

    def failures(self):
        return [row for row in self.rows if not row[5]]

    def print(self):
        for window, control, what, expected, actual, ok in self.rows:
            mark = "PASS" if ok else "FAIL"
            line = "%s  %-24s %-13s %-10s %r" % (mark, window, control, what, expected)
            if not ok:
                line += "  got %r" % (actual,)
            print(line)
        failed = len(self.failures())
        print("%d passed, %d failed" % (len(self.rows) - failed, failed))


# ---------------------------------------------------------------------------------------------
# The session: servers, the program, and the reader's view of it

class Session:
    def __init__(self, binary, email):
        self.binary = binary
        self.email = email
        self.dir = tempfile.mkdtemp(prefix="lirovane-a11y-")
        self.env = {k: v for k, v in os.environ.items() if k not in (
            "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_CURRENT_DESKTOP",
            "XDG_SESSION_TYPE", "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS",
            "AT_SPI_BUS_ADDRESS", "SESSION_MANAGER", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR",
            "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "PULSE_SERVER")}
        self.env["HOME"] = self.path("home")
        self.env["XDG_CONFIG_HOME"] = self.path("home/.config")
        self.env["XDG_RUNTIME_DIR"] = self.path("runtime")
        os.makedirs(self.env["XDG_CONFIG_HOME"])
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.processes = Processes()
        self.program = None
        self.pyatspi = None
        self.events = []
        self.app = None

    def path(self, name):
        return os.path.join(self.dir, name)

    def tool(self, *args, check=True):
        code, out, err = self.processes.run(list(args), self.env)
        if check and code != 0:
            raise HarnessError("%s failed: %s" % (" ".join(args), err.strip()))
        return out

    # --- servers ---

    def start_display(self):
        read_end, write_end = os.pipe()
        # -displayfd: the server picks a free display and writes its number there.
        self.processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                              "1280x1024x24", "-dpi", "96", "-nolisten", "tcp", "-noreset"],
                             self.env, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        os.set_blocking(read_end, False)
        end = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < end:
            try:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
            except BlockingIOError:
                time.sleep(0.02)
        os.close(read_end)
        if not number.strip():
            raise HarnessError("Xvfb named no display")
        self.env["DISPLAY"] = ":" + number.decode().strip()

        self.processes.start(["openbox"], self.env, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: "window id" in self.tool(
                "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), 15):
            raise HarnessError("openbox did not come up")
        # A Russian layout beside the US one, so that xdotool finds every Cyrillic letter on a
        # key of its own instead of remapping keys while it types.
        self.tool("setxkbmap", "-layout", "us,ru")

    def start_buses(self):
        bus = self.processes.start(
            ["dbus-daemon", "--config-file=" + SESSION_CONF, "--print-address=1", "--nofork"],
            self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        address = bus.stdout.readline().decode().strip()  # its first line, or none at its end
        if not address:
            raise HarnessError("the session bus gave no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

        # The launcher runs the accessibility bus as a child of its own, which it ends when it
        # is asked to end: so it is asked, not killed, when the test dies.
        self.processes.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                             self.env, death_signal="TERM", stderr=subprocess.DEVNULL)
        from gi.repository import Gio, GLib
        session = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def a11y_address():
            try:
                reply = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                          "GetAddress", None, GLib.VariantType("(s)"),
                                          Gio.DBusCallFlags.NO_AUTO_START, 1000, None)
                return reply.unpack()[0]
            except GLib.Error:
                return ""

        a11y = wait_until(a11y_address, 15)
        if not a11y:
            raise HarnessError("at-spi-bus-launcher did not come up")
        self.env["AT_SPI_BUS_ADDRESS"] = a11y
        self.processes.start(["/usr/libexec/at-spi2-registryd"], self.env,
                             stderr=subprocess.DEVNULL)
        accessibility = Gio.DBusConnection.new_for_address_sync(
            a11y, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        def registry_up():
            reply = accessibility.call_sync(
                "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", GLib.Variant("(s)", ("org.a11y.atspi.Registry",)),
                GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 1000, None)
            return reply.unpack()[0]

        if not wait_until(registry_up, 15):
            raise HarnessError("at-spi2-registryd did not come up")
        accessibility.close_sync(None)
        session.close_sync(None)

    def start_reader(self):
        # libatspi finds the buses through the environment of the process it runs in.
        for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            os.environ[name] = self.env[name]
        import gi
        gi.require_version("Atspi", "2.0")
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        # Listening before the program starts: Qt asks the registry at its start which events
        # anybody listens to.
        pyatspi.Registry.registerEventListener(
            self.on_event, "object:state-changed:focused", "focus:", "window:activate",
            "window:deactivate", "object:property-change:accessible-name")
        self.pump()

    # --- the program ---

    def start_program(self):
        settings = self.path("config/Lirovane")
        os.makedirs(settings)
        with open(os.path.join(settings, "Lirovane.ini"), "w", encoding="utf-8") as file:
            file.write("[parametrs]\nname3=%s\nwindowcaption=%s\n" % (ENTRY3_NAME, CAPTION))
        # The mail program the contact link reaches, should a key follow it: a stand-in.
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as opener:
            opener.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o700)
        env = dict(self.env)
        env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
        # Qt finds the accessibility bus as a desktop session offers it, through the session
        # bus's org.a11y.Bus.
        del env["AT_SPI_BUS_ADDRESS"]
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "XDG_CONFIG_HOME": self.path("config"),
            "SDL_AUDIODRIVER": "dummy",
            "LIROVANE_SOUNDFONT": "/usr/share/sounds/sf2/TimGM6mb.sf2",
        })
        self.program = self.processes.start([self.binary], env)
        pid = self.program.pid

        def find_app():
            self.pump()
            desktop = self.pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                app = desktop.getChildAtIndex(index)
                try:
                    if app is not None and app.get_process_id() == pid:
                        return app
                except Exception:
                    pass
            return None

        # The program runs under setpriv, which executes it in its own process: same pid.
        self.app = wait_until(find_app, 20)
        if not self.app:
            raise HarnessError("the program did not appear on the accessibility bus")
        # Every read goes to the program, none to a cache that an event may not have updated.
        try:
            self.app.set_cache_mask(0)
        except Exception:
            pass

    def key(self, *keys):
        self.tool("xdotool", "key", "--clearmodifiers", *keys)

    def type(self, text):
        self.tool("xdotool", "type", "--delay", "20", text)

    # --- the reader ---

    def pump(self):
        while self.context.iteration(False):
            pass

    def on_event(self, event):
        record = {"type": event.type, "detail1": event.detail1, "role": "?", "name": "?",
                  "window": "?"}
        try:
            source = event.source
            record["role"] = source.getRoleName()
            record["name"] = source.name
            record["window"] = self.window_of(source)
        except Exception:
            pass  # an object gone before its event was read
        self.events.append(record)

    def window_of(self, accessible):
        """The name of the top-level window an object is in."""
        node = accessible
        for _ in range(50):
            parent = node.parent
            if parent is None or parent.getRoleName() == "application":
                return node.name
            node = parent
        return "?"

    def mark(self):
        self.pump()
        return len(self.events)

    def since(self, mark, *types):
        return [e for e in self.events[mark:] if not types or e["type"] in types]

    def focus_gains(self, mark):
        return [e for e in self.since(mark, "object:state-changed:focused") if e["detail1"]]

    def top_levels(self):
        self.pump()
        windows = []
        for index in range(self.app.childCount):
            window = self.app.getChildAtIndex(index)
            try:
                if window is not None and self.has(window, "STATE_SHOWING"):
                    windows.append(window)
            except Exception:
                pass
        return windows

    def has(self, accessible, state):
        return accessible.getState().contains(getattr(self.pyatspi, state))

    def wait_window(self, predicate, what):
        window = wait_until(lambda: next((w for w in self.top_levels() if predicate(w)), None))
        if window is None:
            raise HarnessError("%s did not open; showing: %s" % (what, self.describe_windows()))
        return window

    def close_dialogs(self):
        """Whatever a failed step left open is closed, so that the next starts from the main
        window: Escape first, the window manager's close if that does not do it."""
        for keys in (["Escape"], ["alt+F4"]):
            if not any(w.getRoleName() == "dialog" for w in self.top_levels()):
                return
            self.key(*keys)
            wait_until(lambda: not any(w.getRoleName() == "dialog" for w in self.top_levels()), 3)

    def describe_windows(self):
        return ", ".join("%s «%s»" % (w.getRoleName(), w.name) for w in self.top_levels())

    def wait_active(self, window):
        return wait_until(lambda: self.has(window, "STATE_ACTIVE"), pump=self.pump)

    def focused(self, root):
        """The object that has the focus in root's tree, or None."""
        for node in self.descendants(root):
            if self.has(node, "STATE_FOCUSED"):
                return node
        return None

    @staticmethod
    def descendants(root):
        stack = [root]
        while stack:
            node = stack.pop()
            yield node
            children = [node.getChildAtIndex(i) for i in range(node.childCount)]
            stack.extend(reversed([c for c in children if c is not None]))

    def nth(self, root, role, n):
        found = [node for node in self.descendants(root) if node.getRoleName() == role]
        return found[n - 1] if len(found) >= n else None


def has_tools():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    missing += [tool for tool in ATSPI_TOOLS + [SESSION_CONF] if not os.path.exists(tool)]
    # Looked for, not imported: libatspi settles on its buses at its first use, which comes
    # once the test's own buses are up.
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        found = importlib.util.find_spec("pyatspi") is not None
    except (ImportError, ValueError):
        found = False
    if not found:
        missing.append("python3-pyatspi (for %s)" % sys.executable)
    return missing


# ---------------------------------------------------------------------------------------------
# The checks

def check_control(table, session, window_label, control, node, role, name, focusable):
    """One row: the control exists, with its role, its name and whether it takes the focus."""
    if node is None:
        table.fail(window_label, control, "found", "not in the window's tree")
        return
    actual_role = node.getRoleName()
    if isinstance(role, tuple):
        table.check(window_label, control, "role", "|".join(role), actual_role,
                    actual_role in role)
    else:
        table.check(window_label, control, "role", role, actual_role)
    if callable(name):
        expected, ok = name(node.name)
        table.check(window_label, control, "name", expected, node.name, ok)
    else:
        table.check(window_label, control, "name", name, node.name)
    if focusable is not None:
        table.check(window_label, control, "focusable", focusable,
                    session.has(node, "STATE_FOCUSABLE"))


def check_start_window(table, session):
    label = "start window"
    start = session.wait_window(lambda w: True, "the start window")
    check_control(table, session, label, "Form1", start, WINDOW_ROLES, START_NAME, None)
    check_control(table, session, label, "Image1", session.nth(start, "image", 1), "image",
                  "Громкоговоритель", False)
    link = next((node for node in session.descendants(start)
                 if session.email in (node.name or "")), None)
    check_control(table, session, label, "Label9", link, "link",
                  lambda name: ("… %s …" % session.email, session.email in (name or "")), True)
    active = session.wait_active(start)
    table.check(label, "Form1", "active", True, active)
    announced = [e["name"] for e in session.since(0, "window:activate")]
    table.check(label, "Form1", "announced", START_NAME, announced, START_NAME in announced)
    if link is None or not active:
        return start

    # The link is reached with Tab, and left again with Shift+Tab, from the keyboard alone.
    mark = session.mark()
    session.key("Tab")
    reached = wait_until(lambda: session.has(link, "STATE_FOCUSED"), 5, pump=session.pump)
    heard = [e["name"] for e in session.focus_gains(mark)]
    table.check(label, "Label9", "Tab focus", session.email, heard, reached)
    if reached:
        session.key("shift+Tab")
        wait_until(lambda: not session.has(link, "STATE_FOCUSED"), 5, pump=session.pump)
    return start


def open_main_window(session):
    session.key("Return")
    main = session.wait_window(lambda w: w.getRoleName() == "frame" and w.name == CAPTION,
                               "the main window (Enter on the start window)")
    session.wait_active(main)
    wait_until(lambda: session.focused(main), pump=session.pump)
    return main


def check_main_window(table, session, main):
    label = "main window"
    check_control(table, session, label, "Form2", main, "frame", CAPTION, None)
    for n in range(1, 11):
        name = "Воспроизвести %d" % n + (": " + ENTRY3_NAME if n == 3 else "")
        check_control(table, session, label, "Command%d" % n,
                      session.nth(main, "push button", n), "push button", name, True)
    bar = session.nth(main, "menu bar", 1)
    if bar is None:
        table.fail(label, "menu bar", "found", "no menu bar")
        return
    for index, (object_name, title, items) in enumerate(MENUS):
        menu = bar.getChildAtIndex(index) if index < bar.childCount else None
        check_control(table, session, label, object_name, menu, "menu item", title, None)
        popup = menu.getChildAtIndex(0) if menu is not None and menu.childCount else None
        shown = []
        for i in range(popup.childCount if popup is not None else 0):
            item = popup.getChildAtIndex(i)
            shown.append(None if item.getRoleName() == "separator" else item.name)
        table.check(label, object_name, "items", items, shown)


def focus_button(table, session, main):
    """Tab from the first play button to the second, as a keyboard user moves."""
    session.key("Tab")
    target = session.nth(main, "push button", 2)
    ok = wait_until(lambda: session.has(target, "STATE_FOCUSED"), pump=session.pump)
    table.check("main window", "Command2", "Tab focus", True, bool(ok))
    if not ok:
        raise HarnessError("Tab did not reach %s" % HOME_BUTTON)


class SecondaryWindow:
    """One window opened from the main window: how it opens, what it holds, how it closes."""

    def __init__(self, object_name, title, open_keys, first_focus, rows, close_keys,
                 work=None, via_menu=None):
        self.object_name = object_name
        self.title = title
        self.open_keys = open_keys
        self.first_focus = first_focus
        self.rows = rows  # (control, locate(session, window), role, name, focusable)
        self.close_keys = close_keys
        self.work = work  # what the user does in the window before closing it
        self.via_menu = via_menu  # (menu, item) when it opens through the menu bar


def nth(role, n):
    return lambda session, window: session.nth(window, role, n)


def secondary_windows():
    path_rows = []
    for n in range(1, 11):
        path_rows.append(("Text%d" % n, nth("text", n), "text", "Путь к файлу записи %d" % n,
                          True))
        path_rows.append(("Command%d" % (n + 2), nth("push button", n), "push button",
                          "Выбрать файл для записи %d" % n, True))
    path_rows += [("Command1", nth("push button", 11), "push button", "Сохранить", True),
                  ("Command2", nth("push button", 12), "push button", "Отмена", True)]

    name_rows = [("Text%d" % n, nth("text", n), "text", "Название %s записи:" % ORDINALS[n - 1],
                  True) for n in range(1, 11)]
    name_rows += [("Command1", nth("push button", 1), "push button", "Сохранить", True),
                  ("Command2", nth("push button", 2), "push button", "Отмена", True)]

    def name_entry5(session, window):
        # The box of row 5, reached with Tab as the user reaches it, a new name, Enter.
        session.key("Tab", "Tab", "Tab", "Tab", "ctrl+a", "BackSpace")
        session.type(ENTRY5_NAME)

    def new_caption(session, window):
        session.key("ctrl+a", "BackSpace")
        session.type(NEW_CAPTION)

    return [
        SecondaryWindow("Form3", "Пути к MIDI файлам", ["ctrl+o"], "Путь к файлу записи 1",
                        path_rows, ["Escape"]),
        SecondaryWindow("Form4", "Настройки окна", ["ctrl+w"], "Название первой записи:",
                        name_rows, ["Return"], work=name_entry5),
        SecondaryWindow("Form6", "Что делать-то?", ["F1"], "Lirovane v1.0",
                        [("Picture1", nth("frame", 1), "frame", "Lirovane v1.0", True),
                         ("Text1", nth("text", 1), "text", "Что делать-то?", True)],
                        ["alt+F4"]),
        SecondaryWindow("Form5", "О программе", ["F2"], "ОК",
                        [("Command1", nth("push button", 1), "push button", "ОК", True)],
                        ["Return"]),
        SecondaryWindow("Form7", "Изменение заголовка окна", None, "Заголовок окна Lirovane:",
                        [("Text1", nth("text", 1), "text", "Заголовок окна Lirovane:", True),
                         ("Command1", nth("push button", 1), "push button", "ОК", True)],
                        ["Return"], work=new_caption, via_menu=("Параметры", "Заголовок окна")),
    ]


def settle(session, quiet_s=0.3):
    """Waits until no focus has moved for quiet_s: on a loaded machine the focus given back by
    a window that closed can arrive late, and must not pass for the answer to the next key."""
    deadline = time.monotonic() + WAIT_S
    mark = session.mark()
    quiet_since = time.monotonic()
    while time.monotonic() < deadline:
        session.pump()
        if session.focus_gains(mark):
            mark = session.mark()
            quiet_since = time.monotonic()
        elif time.monotonic() - quiet_since >= quiet_s:
            return
        time.sleep(0.03)


def open_through_menu(table, session, menu, item):
    """Alt to the menu bar, Left to the menu, Down to the item: each step heard as a focus."""
    settle(session)

    def heard_after(key):
        mark = session.mark()
        session.key(key)
        gains = wait_until(lambda: session.focus_gains(mark), pump=session.pump)
        return gains[-1]["name"] if gains else None

    heard = [heard_after("alt")]
    while heard[-1] not in (menu, None) and len(heard) <= len(MENUS):
        heard.append(heard_after("Left"))
    if heard[-1] == menu:
        heard.append(heard_after("Down"))
        while heard[-1] not in (item, None) and len(heard) <= 2 * len(MENUS) + 4:
            heard.append(heard_after("Down"))
    reached = heard[-1] == item
    table.check("main window", "menu bar", "keyboard", "Alt, Left…, Down… → %s" % item,
                " → ".join(str(name) for name in heard), reached)
    if reached:
        session.key("Return")
    else:
        session.key("Escape", "Escape", "Escape")
    return reached


def check_secondary(table, session, main, form):
    label = form.title
    home = session.nth(main, "push button", 2)
    mark = session.mark()
    if form.via_menu:
        if not open_through_menu(table, session, *form.via_menu):
            return
    else:
        session.key(*form.open_keys)
    window = session.wait_window(lambda w: w.getRoleName() == "dialog" and w.name == form.title,
                                 form.title)
    wait_until(lambda: session.has(window, "STATE_ACTIVE") and session.focused(window),
               pump=session.pump)
    check_control(table, session, label, form.object_name, window, "dialog", form.title, None)
    for control, locate, role, name, focusable in form.rows:
        check_control(table, session, label, control, locate(session, window), role, name,
                      focusable)

    # What the reader heard while the window opened: the window, then its first control; no
    # object of another window (a hidden file chooser, say) may take the focus on the way.
    gains = session.focus_gains(mark)
    focused = session.focused(window)
    table.check(label, form.object_name, "opens on", form.first_focus,
                focused.name if focused else None)
    strays = ["%s «%s» in «%s»" % (e["role"], e["name"], e["window"]) for e in gains
              if e["window"] not in (form.title, main.name)]
    table.check(label, form.object_name, "no strays", [], strays)
    if form.object_name == "Form3":
        heard = [e["name"] for e in gains]
        table.check(label, "CommonDialog1", "no focus", "no «Компьютер»", heard,
                    "Компьютер" not in heard)

    if form.work:
        form.work(session, window)
    mark = session.mark()
    session.key(*form.close_keys)
    gone = wait_until(lambda: all(w.name != form.title or w.getRoleName() != "dialog"
                                  for w in session.top_levels()))
    if not gone:
        raise HarnessError("%s did not close with %s" % (form.title, form.close_keys))
    session.wait_active(main)
    back = wait_until(lambda: session.has(home, "STATE_FOCUSED"), 5, pump=session.pump)
    now = session.focused(main)
    table.check(label, "close", "focus back", HOME_BUTTON, now.name if now else None,
                back and now is not None and now.name == HOME_BUTTON)
    # The event may still be on its way when the state already says so.
    def last_heard():
        gains = session.focus_gains(mark)
        return gains[-1]["name"] if gains else None

    wait_until(lambda: last_heard() == HOME_BUTTON, 5, pump=session.pump)
    table.check(label, "close", "heard last", HOME_BUTTON, last_heard())


def check_after_name_editor(table, session, main):
    button = session.nth(main, "push button", 5)
    expected = "Воспроизвести 5: %s" % ENTRY5_NAME
    wait_until(lambda: button.name == expected, 5, pump=session.pump)
    table.check("main window", "Command5", "renamed", expected, button.name)


def check_after_caption_editor(table, session, main, mark):
    """The new caption is the main window's name, and the reader is told of it."""
    def frame_names():
        return [e["name"] for e in session.since(mark, "object:property-change:accessible-name")
                if e["role"] == "frame" and e["window"] == e["name"]]

    wait_until(lambda: NEW_CAPTION in frame_names(), 5, pump=session.pump)
    table.check("main window", "Form2", "name event", NEW_CAPTION, frame_names(),
                NEW_CAPTION in frame_names())
    table.check("main window", "Form2", "name", NEW_CAPTION, main.name)


def print_events(session, title, mark):
    """The events of a step, as a reader got them (the labels' own renames left out)."""
    print("-- events: %s" % title)
    for e in session.events[mark:]:
        if e["type"] == "object:property-change:accessible-name" and e["role"] != "frame":
            continue
        print("   %-40s %d %-12s «%s» in «%s»" % (e["type"], e["detail1"], e["role"],
                                                  e["name"], e["window"]))


def run(session, table):
    session.start_display()
    session.start_buses()
    session.start_reader()
    session.start_program()

    check_start_window(table, session)
    main = open_main_window(session)
    check_main_window(table, session, main)
    focus_button(table, session, main)

    for form in secondary_windows():
        mark = session.mark()
        try:
            check_secondary(table, session, main, form)
        except HarnessError as error:
            table.fail(form.title, form.object_name, "step", str(error))
            session.close_dialogs()
            continue
        if form.object_name == "Form3":
            print_events(session, "the path editor opens and closes", mark)
        if form.object_name == "Form4":
            check_after_name_editor(table, session, main)
        if form.object_name == "Form7":
            check_after_caption_editor(table, session, main, mark)
            print_events(session, "the caption editor saves", mark)


def main():
    binary = os.environ.get("LIROVANE_BINARY") or (sys.argv[1] if len(sys.argv) > 1 else "")
    email = os.environ.get("LIROVANE_AUTHOR_EMAIL", "avtor@example.org")
    missing = has_tools()
    if missing:
        print("SKIP: not installed: %s; run scripts/install-deps.sh" % ", ".join(missing))
        return SKIP
    if not binary or not os.access(binary, os.X_OK):
        print("FAIL: the program is not built: %r (LIROVANE_BINARY)" % binary)
        return 1

    # Processes whose parent dies are handed to the test, which ends them.
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def out_of_time(signum, frame):
        raise HarnessError("the run took longer than %d s" % DEADLINE_S)

    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))
    signal.alarm(DEADLINE_S)

    session = Session(binary, email)
    table = Table()
    try:
        run(session, table)
    except HarnessError as error:
        table.fail("harness", "-", "run", str(error))
    finally:
        signal.alarm(0)
        session.processes.stop_all()
        shutil.rmtree(session.dir, ignore_errors=True)
    if session.processes.left_behind:
        print("ended after their parents: %s" % session.processes.left_behind)
    if session.processes.orphans():
        table.fail("harness", "-", "ended", "still running: %s" % session.processes.orphans())
    table.print()
    return 1 if table.failures() else 0


if __name__ == "__main__":
    sys.exit(main())
