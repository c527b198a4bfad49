#!/usr/bin/env python3
"""Checks every #include under src/ against the layer order and the adapter rules.

Layers call only downward; a library's headers appear only in the folder that
adapts it; operating-system headers only in the OS seam folders; a detail
folder is included only from the folder that holds it. Prints each
offending line and exits 1, or exits 0 when the tree keeps the rules.
"""
import pathlib
import re
import sys

# Lowest first: a file may include project headers of its own layer or below.
LAYERS = [
    "platform",
    "base",
    "engine/core",
    "engine/game",
    "engine/online",
    "commands",
    "shell/model",
    "shell/gtk",
    "shell/win32",
    "app",
]

# Layers of one level: neither may include the other (the two desktop shells).
SIBLINGS = [("shell/gtk", "shell/win32")]

# Outside headers (by the start of their include name) and the folders that may
# include them.
ADAPTERS = [
    (("curl/",), ("engine/core/net/detail/",)),
    (("gtk/", "gdk/", "webkit", "glib", "gio/", "libsoup/", "libayatana", "JavaScriptCore/"),
     ("shell/gtk/", "platform/linux/")),
    (("zip.h", "archive.h", "archive_entry.h"), ("engine/core/archive/",)),
    (("WebView2", "wrl/", "wrl.h"), ("shell/win32/",)),
    (("libsecret/",), ("platform/linux/",)),
    (("unicode/",), ("platform/linux/",)),
]

OS_HEADERS = re.compile(
    r"^(unistd\.h|fcntl\.h|sys/.*|spawn\.h|signal\.h|poll\.h|dirent\.h|pwd\.h|"
    r"termios\.h|execinfo\.h|netinet/.*|arpa/.*|netdb\.h|linux/.*|mntent\.h|"
    r"windows\.h|winsock2\.h|ws2tcpip\.h|shlobj\.h|knownfolders\.h|dpapi\.h|wincrypt\.h|"
    r"bcrypt\.h|tlhelp32\.h|userenv\.h|winternl\.h|io\.h)$")
OS_FOLDERS = ("platform/", "base/", "shell/gtk/", "shell/win32/", "app/")

# Files still calling the operating system or curl directly, until their calls
# move behind the seams. Only ever shrinks.
PENDING: set[str] = set()

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(rel: str):
    best = None
    for index, prefix in enumerate(LAYERS):
        if rel == prefix or rel.startswith(prefix + "/"):
            if best is None or len(prefix) > len(LAYERS[best]):
                best = index
    return best


def check(src: pathlib.Path) -> list[str]:
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h", ".c", ".in"):
            continue
        rel = path.relative_to(src).as_posix()
        own = layer_of(rel)
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, name = match.groups()
            where = f"src/{rel}:{number}: {line.strip()}"
            if quote == '"':
                target = layer_of(name)
                if target is None:
                    problems.append(f"{where}: not a header of a known layer")
                elif own is not None and target > own:
                    problems.append(f"{where}: {LAYERS[own]} may not include {LAYERS[target]}")
                elif own is not None and target != own and (
                        (LAYERS[own], LAYERS[target]) in SIBLINGS or (LAYERS[target], LAYERS[own]) in SIBLINGS):
                    problems.append(f"{where}: {LAYERS[own]} and {LAYERS[target]} are two shells of one level")
                elif "/detail/" in name and not rel.startswith(name.split("/detail/")[0] + "/"):
                    problems.append(f"{where}: a detail folder is for the folder that holds it")
                continue
            if rel in PENDING:
                continue
            for names, folders in ADAPTERS:
                if name.startswith(names) and not rel.startswith(folders):
                    problems.append(f"{where}: only {', '.join(folders)} may include this library")
            if OS_HEADERS.match(name) and not rel.startswith(OS_FOLDERS):
                problems.append(f"{where}: operating-system calls go behind base/ or platform/")
    return problems


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    problems = check(src)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
