#!/usr/bin/env python3
"""Checks that the libraries of the unpacked package come from the packages
it depends on.

    check_libraries.py ROOT BUILD DEPENDS LOADED

ROOT is the unpacked package, BUILD the build folder (its files are the
test's own), DEPENDS the package's Depends field and LOADED a file listing
every shared object the program loaded, one path a line. A library that one
of the package's programs links must come from a package that Depends names;
any other library it loaded (plugins and what they pull in) from a package
that Depends brings in. Prints each fault and exits 1 when there is one."""

import os
import re
import subprocess
import sys


def names(field):
    """Package names of a Depends field, each alternative as a list."""
    groups = []
    for part in field.split(","):
        alternatives = [re.split(r"[\s(:]", a.strip(), maxsplit=1)[0] for a in part.split("|")]
        alternatives = [a for a in alternatives if a]
        if alternatives:
            groups.append(alternatives)
    return groups


def installed():
    """Installed packages: name -> (dependency field, provided names)."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f", "${db:Status-Status}\t${Package}\t${Pre-Depends}, ${Depends}\t${Provides}\n"],
        capture_output=True, text=True, check=True).stdout
    packages, providers = {}, {}
    for line in out.splitlines():
        status, name, depends, provides = (line.split("\t") + ["", "", "", ""])[:4]
        if status != "installed":
            continue
        packages[name] = depends
        for group in names(provides):
            providers.setdefault(group[0], set()).add(name)
    return packages, providers


def resolve(name, packages, providers):
    """The installed packages that answer a name: itself, or its providers."""
    found = set(providers.get(name, ()))
    if name in packages:
        found.add(name)
    return found


def closure(groups, packages, providers):
    seen = set()
    todo = [g for g in groups]
    while todo:
        group = todo.pop()
        for alternative in group:
            for package in resolve(alternative, packages, providers) - seen:
                seen.add(package)
                todo.extend(names(packages[package]))
    return seen


def owner(path):
    """The package that holds a file, trying the path as the loader saw it and
    as dpkg recorded it (/lib and /usr/lib are one folder on Debian 12)."""
    real = os.path.realpath(path)
    candidates = []
    for p in (path, real):
        candidates += [p, p[4:] if p.startswith("/usr/") else "/usr" + p]
    for candidate in candidates:
        result = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if result.returncode == 0:
            line = result.stdout.splitlines()[0]
            return line.split(":")[0].split(",")[0].strip()
    return None


def linked(program):
    """Paths of the libraries a program names as NEEDED, as the loader finds them."""
    dynamic = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic)
    ldd = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    where = dict(re.findall(r"^\s*(\S+) => (\S+)", ldd, re.M))
    return {n: where.get(n) for n in needed}


def main():
    root, build, depends_field, loaded_list = sys.argv[1:5]
    packages, providers = installed()
    direct_groups = names(depends_field)
    direct = set()
    for group in direct_groups:
        for alternative in group:
            direct |= resolve(alternative, packages, providers)
    brought = closure(direct_groups, packages, providers)
    faults = []

    for program in ("usr/bin/varnelo", "usr/bin/varnelo-cli"):
        for name, path in sorted(linked(os.path.join(root, program)).items()):
            if not path or path == "not":
                faults.append(f"/{program} links {name}, which is not installed")
                continue
            package = owner(path)
            if package not in direct:
                faults.append(f"/{program} links {name} from {package or 'no package'}, which Depends does not name")

    with open(loaded_list) as f:
        loaded = [line.strip() for line in f if line.strip()]
    own = (os.path.realpath(root) + "/", os.path.realpath(build) + "/")
    checked = 0
    for path in loaded:
        if os.path.realpath(path).startswith(own):
            continue
        checked += 1
        package = owner(path)
        if package is None:
            faults.append(f"the program loaded {path}, which belongs to no package")
        elif package not in brought:
            faults.append(f"the program loaded {path} from {package}, which Depends does not bring in")

    for fault in faults:
        print("FAIL:", fault)
    print(f"libraries: {checked} loaded, each from a package that Depends brings in" if not faults
          else f"libraries: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
