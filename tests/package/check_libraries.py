#!/usr/bin/env python3
"""Checks that the libraries of the unpacked package come from the packages
it depends on.

    check_libraries.py ROOT BUILD DEPENDS LOADER_LOG...

ROOT is the unpacked package, BUILD the build folder (its files are the
test's own), DEPENDS the package's Depends field and each LOADER_LOG what the
dynamic loader wrote of a run of the program (LD_DEBUG=files). A library that
one of the package's programs links must come from a package that Depends
names; any other library it loaded (plugins and what they pull in) from a
package that Depends brings in. What Qt only tries to open by itself (a
library outside its plugin folder, such as the X cursor library) and whatever
that pulls in is optional and only listed. Prints each fault and exits 1 when
there is one."""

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
    # The loader itself is listed by its path alone.
    for path in re.findall(r"^\s*(/\S+) \(", ldd, re.M):
        where.setdefault(os.path.basename(path), path)
    return {n: where.get(n) for n in needed}


def loaded_objects(logs):
    """The paths of every object the loader initialised, and the names of the
    optional ones: what Qt opened by itself outside its plugin folder, and
    what those need in turn."""
    paths, parent, opened = [], {}, {}
    for log in logs:
        with open(log, errors="replace") as f:
            for line in f:
                m = re.search(r"file=(\S+) \[\d+\];\s+(needed|dynamically loaded) by (\S+)", line)
                if m:
                    name = os.path.basename(m.group(1))
                    parent.setdefault(name, os.path.basename(m.group(3)))
                    opened.setdefault(name, (m.group(2), m.group(1)))
                    continue
                m = re.search(r"calling init: (\S+)", line)
                if m and m.group(1) not in paths:
                    paths.append(m.group(1))

    def is_optional(name, depth=0):
        how = opened.get(name)
        if not how or depth > 50:
            return False
        if how[0] == "dynamically loaded" and "/qt6/plugins/" not in how[1]:
            return True
        return is_optional(parent.get(name), depth + 1)

    return paths, {name for name in opened if is_optional(name)}


def main():
    root, build, depends_field = sys.argv[1:4]
    logs = sys.argv[4:]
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

    loaded, optional = loaded_objects(logs)
    if not loaded:
        faults.append("the dynamic loader listed no libraries")
    own = (os.path.realpath(root) + "/", os.path.realpath(build) + "/")
    checked = 0
    for path in loaded:
        if os.path.realpath(path).startswith(own):
            continue
        checked += 1
        package = owner(path)
        if package in brought:
            continue
        if os.path.basename(path) in optional:
            print(f"note: the program tried {path} ({package or 'no package'}), which it can do without")
        elif package is None:
            faults.append(f"the program loaded {path}, which belongs to no package")
        else:
            faults.append(f"the program loaded {path} from {package}, which Depends does not bring in")

    for fault in faults:
        print("FAIL:", fault)
    print(f"libraries: {checked} loaded, each from a package that Depends brings in" if not faults
          else f"libraries: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
