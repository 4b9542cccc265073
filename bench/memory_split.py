#!/usr/bin/env python3
"""The resident memory of a running program split by holder, from /proc/PID/smaps.

    memory_split.py PID [LABEL]
    memory_split.py --libs PID [LABEL]   also one line per mapped file of 256 KiB or more

Prints one line: the label, then KiB for
  heap     the main thread's malloc heap ([heap])
  arenas   the malloc arenas of other threads (anonymous 64 MiB-aligned reservations), the
           largest first
  big      other anonymous mappings of 1 MiB or more (textures, pixel buffers), each
  anon     the remaining anonymous memory (stacks, small mappings)
  libs     file-backed mappings (libraries, fonts, shaders)
  shmem    shared memory (the window's X buffers among them)
  total    the sum (equals VmRSS give or take the kernel's rounding)
"""
import re
import sys

ARENA = 64 << 20  # glibc's HEAP_MAX_SIZE on 64-bit


def mappings(pid):
    current = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            head = re.match(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ (\d+)\s*(.*)$", line)
            if head:
                if current:
                    yield current
                start, end, perms, inode, name = head.groups()
                current = {"start": int(start, 16), "end": int(end, 16), "perms": perms,
                           "inode": int(inode), "name": name.strip(), "Rss": 0,
                           "Shared_Clean": 0, "Shared_Dirty": 0, "Anonymous": 0}
                continue
            field = re.match(r"^(\w+):\s+(\d+) kB", line)
            if field and current is not None and field.group(1) in current:
                current[field.group(1)] = int(field.group(2))
    if current:
        yield current


def split(pid):
    maps = list(mappings(pid))
    parts = {"heap": 0, "arenas": [], "big": [], "anon": 0, "libs": 0, "shmem": 0}
    i = 0
    while i < len(maps):
        m = maps[i]
        name = m["name"]
        anonymous = m["inode"] == 0 and (name == "" or name.startswith("[anon"))
        if name == "[heap]":
            parts["heap"] += m["Rss"]
        elif anonymous and m["start"] % ARENA == 0 and m["perms"].startswith("rw"):
            # an arena: its used part, then the rest of the reservation without access
            rss, end = m["Rss"], m["end"]
            while (i + 1 < len(maps) and maps[i + 1]["start"] == end
                   and maps[i + 1]["inode"] == 0 and maps[i + 1]["name"] == ""
                   and end - m["start"] < ARENA):
                i += 1
                rss += maps[i]["Rss"]
                end = maps[i]["end"]
            parts["arenas"].append(rss)
        elif anonymous and "s" not in m["perms"]:
            if m["Rss"] >= 1024:
                parts["big"].append(m["Rss"])
            else:
                parts["anon"] += m["Rss"]
        elif m["inode"] != 0 and "s" not in m["perms"] and not name.startswith("/memfd:"):
            parts["libs"] += m["Rss"]
        else:
            parts["shmem"] += m["Rss"]
        i += 1
    parts["arenas"].sort(reverse=True)
    parts["big"].sort(reverse=True)
    return parts


def files(pid):
    """Resident KiB per mapped file, the largest first."""
    per_file = {}
    for m in mappings(pid):
        if m["inode"] != 0 and "s" not in m["perms"] and not m["name"].startswith("/memfd:"):
            per_file[m["name"]] = per_file.get(m["name"], 0) + m["Rss"]
    return sorted(per_file.items(), key=lambda item: -item[1])


def main():
    args = sys.argv[1:]
    libs = args[:1] == ["--libs"]
    if libs:
        args = args[1:]
    pid = args[0]
    label = args[1] if len(args) > 1 else pid
    p = split(pid)
    total = (p["heap"] + sum(p["arenas"]) + sum(p["big"]) + p["anon"] + p["libs"]
             + p["shmem"])
    arenas = "+".join(str(a) for a in p["arenas"]) or "0"
    big = "+".join(str(b) for b in p["big"]) or "0"
    print(f"{label}: heap {p['heap']} arenas {arenas} big {big} anon {p['anon']}"
          f" libs {p['libs']} shmem {p['shmem']} total {total} KiB")
    if libs:
        for name, rss in files(pid):
            if rss >= 256:
                print(f"    {rss:>7} {name}")


if __name__ == "__main__":
    main()
