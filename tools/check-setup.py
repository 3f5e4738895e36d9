#!/usr/bin/env python3
"""Checks that tools/setup.sh sets up a fresh machine for the build.

A build on a machine that already has a package succeeds even when
tools/setup.sh forgets it; this check finds such a package from the build
itself, so that the test command (tools/test.sh) fails on every machine.

    python3 tools/check-setup.py BUILD_DIR [--setup SETUP_SCRIPT]

(--setup checks another copy of setup.sh; its test uses that.)

What the build uses:
- every package configuration that CMake found (the `<Name>_DIR` entries of
  CMakeCache.txt: the Qt components, assimp, ...), by the package that holds
  its config file;
- every tool and library file the cache names (compiler, ninja, libGL, ...);
- every library on a link line of the build (build.ninja), absolute paths
  and `-lname` alike;
- every Qt QML module that a document imports (`import X.Y 2.0` in the .qml
  and .js files under Kinoset/, host/, tests/, bench/ and examples/), found
  in Qt's QML import folder as Qt itself looks for it.

What the machine gets: the packages that setup.sh names and, recursively,
what their Depends and Pre-Depends pull in (dpkg's records of the installed
packages first, so that the check works without apt's package lists; apt
for what is not installed). setup.sh installs without
recommends, so recommended packages do not count; of alternatives
("a | b") the first counts, and of a virtual package its first provider,
as apt chooses on a machine that has neither.

Exit status 0 when setup.sh covers everything, 1 with the list of what it
misses, 2 when the check cannot run (no build, no dpkg).
"""

import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QML_FOLDERS = ("Kinoset", "host", "tests", "bench", "examples")
LIBRARY_DIRS = ("/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib", "/lib")


def fail(message, status=2):
    print("check-setup: " + message, file=sys.stderr)
    sys.exit(status)


def setup_packages(path):
    """The names in the `packages=( ... )` list of setup.sh."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    match = re.search(r"^packages=\((.*?)^\)", text, re.S | re.M)
    if not match:
        fail("no packages=( ... ) list in " + path)
    names = []
    for line in match.group(1).splitlines():
        names += shlex.split(line, comments=True)
    return names


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            universal_newlines=True)
    return result.stdout


def parse_depends(output):
    """{package: [or-group, ...]} from `apt-cache depends` output, each group
    a list of (name, providers), virtual names in <>."""
    packages = {}
    current = None
    group = []
    last = None
    for line in output.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            current = line.strip().split(":")[0]
            packages[current] = []
            group = []
            last = None
            continue
        if current is None:
            continue
        if line.startswith("    "):
            # A provider of the virtual package just named.
            if last is not None:
                last[1].append(line.strip().split(":")[0])
            continue
        match = re.match(r"^ (\|| )(Depends|PreDepends): (.+)$", line)
        if not match:
            last = None
            continue
        entry = (match.group(3).strip().split(":")[0], [])
        last = entry
        group.append(entry)
        if match.group(1) != "|":
            packages[current].append(group)
            group = []
    return packages


def installed_packages():
    """({package: [or-group, ...]}, {virtual: [provider, ...]}) of the
    packages installed here, from dpkg's own records, each group a list of
    (name, providers) as parse_depends() gives them."""
    output = run(["dpkg-query", "-W", "-f=${Package}\t${Status}\t${Provides}\t${Pre-Depends}\t${Depends}\n"])
    depends = {}
    provides = {}
    for line in output.splitlines():
        fields = line.split("\t")
        if len(fields) != 5 or not fields[1].endswith(" installed"):
            continue
        package, _, provided, pre_depends, plain_depends = fields
        for virtual in provided.split(","):
            name = virtual.strip().split(" ")[0].split(":")[0]
            if name:
                provides.setdefault(name, []).append(package)
        groups = []
        for relation in (pre_depends + "," + plain_depends).split(","):
            members = [m.strip().split(" ")[0].split(":")[0] for m in relation.split("|")]
            members = [m for m in members if m]
            if members:
                groups.append([(m, []) for m in members])
        depends[package] = groups
    return depends, provides


def closure(names):
    """The packages that installing names without recommends brings: their
    Depends and Pre-Depends, recursively, taken from dpkg's records of the
    installed packages and, for what is not installed here, from apt."""
    depends, provides = installed_packages()
    asked = set()
    todo = list(names)
    seen = set()
    while True:
        unknown = []
        while todo:
            name = todo.pop()
            if name in seen:
                continue
            if name not in depends and name not in provides:
                if name not in asked:
                    unknown.append(name)
                continue
            seen.add(name)
            if name not in depends:
                # A virtual package: its first provider comes with it.
                todo.append(provides[name][0])
                continue
            for group in depends[name]:
                choice = None
                for member, providers in group:
                    if member in depends or not member.startswith("<") and member not in provides:
                        choice = member
                        break
                    if member.startswith("<") and providers:
                        choice = providers[0]
                        break
                    if member in provides:
                        choice = provides[member][0]
                        break
                if choice and choice not in seen:
                    todo.append(choice)
        if not unknown:
            break
        # One recursive listing for what dpkg does not know: it holds the
        # Depends of everything reachable from there (every alternative).
        asked.update(unknown)
        listed = parse_depends(run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                                    "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances"]
                                   + sorted(set(unknown))))
        for package, groups in listed.items():
            if package.startswith("<"):
                continue
            depends.setdefault(package, groups)
        todo = unknown
    return seen


def owners(paths):
    """{path: package} for the paths that a Debian package holds."""
    result = {}
    paths = sorted(set(paths))
    for i in range(0, len(paths), 200):
        output = run(["dpkg-query", "-S"] + paths[i:i + 200])
        for line in output.splitlines():
            if line.startswith("diversion "):
                continue
            head, sep, path = line.partition(": ")
            if not sep:
                continue
            path = path.strip()
            package = head.split(",")[0].strip().split(":")[0]
            if path in paths and path not in result:
                result[path] = package
    return result


def owned_file(path):
    """The path, or the file it resolves to when dpkg holds only that (links
    made by update-alternatives, /lib into /usr/lib)."""
    candidates = [path]
    real = os.path.realpath(path)
    if real != path:
        candidates.append(real)
    return candidates


def cmake_uses(build):
    """(what, file) pairs: the config files and files that the cache names."""
    uses = []
    cache = os.path.join(build, "CMakeCache.txt")
    with open(cache, encoding="utf-8", errors="replace") as f:
        for line in f:
            match = re.match(r"^([A-Za-z0-9_.+-]+):(PATH|FILEPATH)=(/.*)$", line.rstrip("\n"))
            if not match:
                continue
            name, kind, value = match.groups()
            if name.startswith("CMAKE_INSTALL") or not value.startswith(("/usr/", "/bin/", "/lib")):
                continue
            if name.endswith("_DIR") and kind == "PATH" and os.path.isdir(value):
                package = name[:-4]
                configs = [os.path.join(value, c) for c in
                           (package + "Config.cmake", package.lower() + "-config.cmake")]
                configs += sorted(os.path.join(value, c) for c in os.listdir(value) if c.endswith(".cmake"))
                for config in configs:
                    if os.path.isfile(config):
                        uses.append(("CMake package " + package, config))
                        break
            elif os.path.isfile(value):
                uses.append(("CMake entry " + name, value))
    return uses


def link_uses(build):
    """(what, file) pairs for the libraries on the build's link lines."""
    uses = []
    ninja = os.path.join(build, "build.ninja")
    if not os.path.isfile(ninja):
        return uses
    libraries = set()
    with open(ninja, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("LINK_LIBRARIES = "):
                libraries.update(shlex.split(line[len("LINK_LIBRARIES = "):]))
    for library in sorted(libraries):
        if library.startswith("/usr/") or library.startswith("/lib"):
            uses.append(("linked library", library))
        elif library.startswith("-l") and len(library) > 2:
            name = library[2:]
            for directory in LIBRARY_DIRS:
                found = [os.path.join(directory, "lib%s%s" % (name, suffix)) for suffix in (".so", ".a")]
                found = [f for f in found if os.path.exists(f)]
                if found:
                    uses.append(("linked library " + library, found[0]))
                    break
    return uses


def qml_imports():
    """{module: [document, ...]} of the modules the documents import."""
    imports = {}
    pattern = re.compile(r"^\s*\.?import\s+([A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*)\s+(\d+)(?:\.(\d+))?")
    for folder in QML_FOLDERS:
        for directory, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if not name.endswith((".qml", ".js")):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        match = pattern.match(line)
                        if match:
                            module = (match.group(1), match.group(2), match.group(3))
                            imports.setdefault(module, []).append(os.path.relpath(path, ROOT))
    return imports


def qt_qml_dir():
    output = run(["qmake", "-query", "QT_INSTALL_QML"]).strip()
    return output or "/usr/lib/x86_64-linux-gnu/qt5/qml"


def module_qmldir(qml_dir, uri, major, minor):
    """The qmldir that Qt takes for `import uri major.minor`: the versioned
    folders first (Controls.2.15, Controls.2, then QtQuick.2/Controls ...),
    then the plain one."""
    parts = uri.split(".")
    versions = (["%s.%s" % (major, minor)] if minor is not None else []) + [major]
    candidates = []
    for version in versions:
        for i in range(len(parts) - 1, -1, -1):
            candidates.append(parts[:i] + [parts[i] + "." + version] + parts[i + 1:])
    candidates.append(parts)
    for candidate in candidates:
        path = os.path.join(qml_dir, *candidate, "qmldir")
        if os.path.isfile(path):
            return path
    return None


def main():
    arguments = sys.argv[1:]
    setup = os.path.join(ROOT, "tools", "setup.sh")
    if len(arguments) == 3 and arguments[1] == "--setup":
        setup = arguments[2]
        arguments = arguments[:1]
    if len(arguments) != 1:
        fail("usage: python3 tools/check-setup.py BUILD_DIR [--setup SETUP_SCRIPT]")
    build = os.path.abspath(arguments[0])
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        fail("no %s/CMakeCache.txt: configure the build first" % build)
    if not run(["dpkg-query", "--version"]):
        fail("dpkg-query is missing: this check needs a Debian system")

    installed = closure(setup_packages(setup))

    uses = cmake_uses(build) + link_uses(build)
    qml_dir = qt_qml_dir()
    own_qml = os.path.join(build, "qml")
    for (uri, major, minor), documents in sorted(qml_imports().items()):
        qmldir = module_qmldir(qml_dir, uri, major, minor)
        if qmldir:
            uses.append(("QML module %s %s (imported by %s)" % (uri, major, documents[0]), qmldir))
        elif not module_qmldir(own_qml, uri, major, minor) and uri not in ("QtQml", "QML"):
            # Neither Qt's nor ours: not installed here, so the check cannot
            # name its package; setup.sh surely lacks it.
            uses.append(("QML module %s %s (imported by %s), found nowhere" % (uri, major, documents[0]), None))

    paths = [c for _, path in uses if path for c in owned_file(path)]
    owner = owners(paths)
    missing = {}
    unknown = []
    for what, path in uses:
        if path is None:
            unknown.append(what)
            continue
        package = next((owner[c] for c in owned_file(path) if c in owner), None)
        if package is None:
            continue  # not from a package (built here, /usr/local): nothing to install
        if package not in installed:
            missing.setdefault(package, []).append("%s (%s)" % (what, path))

    if missing or unknown:
        print("check-setup: %s does not install what the build uses:" % os.path.relpath(setup, ROOT))
        for package in sorted(missing):
            print("  %s, for %s" % (package, "; ".join(missing[package][:3])
                                    + ("; ..." if len(missing[package]) > 3 else "")))
        for what in unknown:
            print("  (no package known) " + what)
        print("Add the packages to the packages list of %s." % os.path.relpath(setup, ROOT))
        return 1
    print("check-setup: tools/setup.sh installs all %d packages and QML modules the build uses"
          % len({owner.get(p) for _, p in uses if p and owner.get(p)}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
