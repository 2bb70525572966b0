#!/usr/bin/env python3
"""Describes how the B-trees of a production index (.MDX) lie in its file, to compare an
index written by makeregister with one another program wrote for the same table.

    python3 bench/mdx_layout.py [--window BYTES] FILE.MDX [FILE.MDX ...]

For each tag: block size and keys a node can hold, depth, node counts, how full the
leaves and inner nodes are, where the leaves lie on the disk in key order (the next leaf
in the block after, further on, or back), how many read windows of --window bytes
(default 65536, the size of the engine's read-ahead window) a walk of the leaves in key
order reads, the key padding, the first keys' bytes, and the tag header's node-page count
and first/last leaf against the tree. Standard library only; reads the file, changes
nothing. The layout facts it relies on are those of docs/mdx-format.md.
"""

import argparse
import struct
import sys

PAGE = 512
TAG_TABLE = 544
TAG_ENTRY = 32
NODE_ENTRIES = 8


def u16(b, at):
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


class Mdx:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = f.read()
        head = self.data[:TAG_TABLE]
        self.pages_per_block = u16(head, 20)
        self.block = u16(head, 22)
        self.header_pages = u32(head, 32)
        count = u16(head, 28)
        self.tags = []
        for i in range(count):
            entry = self.data[TAG_TABLE + i * TAG_ENTRY:TAG_TABLE + (i + 1) * TAG_ENTRY]
            name = entry[4:15].split(b"\0")[0].decode("ascii", "replace")
            self.tags.append(Tag(self, name, u32(entry, 0)))

    def block_at(self, page):
        return self.data[page * PAGE:page * PAGE + self.block]


class Tag:
    def __init__(self, mdx, name, header_page):
        self.mdx = mdx
        self.name = name
        self.header_page = header_page
        h = mdx.block_at(header_page)
        self.root = u32(h, 0)
        self.pages_used = u32(h, 4)
        self.flags = h[8]
        self.key_type = chr(h[9])
        self.key_length = u16(h, 12)
        self.max_keys = u16(h, 14)
        self.item = u16(h, 18)
        self.expression = h[24:244].split(b"\0")[0].decode("ascii", "replace")
        self.first_leaf = u32(h, 248)
        self.last_leaf = u32(h, 252)

    def node(self, page):
        b = self.mdx.block_at(page)
        n = u32(b, 0)
        used = NODE_ENTRIES + n * self.item
        inner = used + 4 <= len(b) and u32(b, used) != 0
        return b, n, inner

    def walk(self):
        """Leaves in key order as (page, keys, block), inner nodes as (page, keys, depth),
        and the tree's depth (1: the root is a leaf)."""
        leaves, inner, depth = [], [], 0
        stack = [(self.root, 1)]
        while stack:
            page, level = stack.pop()
            b, n, is_inner = self.node(page)
            depth = max(depth, level)
            if is_inner:
                inner.append((page, n, level))
                for i in range(n, -1, -1):
                    stack.append((u32(b, NODE_ENTRIES + i * self.item), level + 1))
            else:
                leaves.append((page, n, b))
        return leaves, inner, depth

    def key(self, b, i):
        at = NODE_ENTRIES + i * self.item + 4
        return b[at:at + self.key_length]


def percentile(values, p):
    if not values:
        return 0
    s = sorted(values)
    return s[min(len(s) - 1, int(p * (len(s) - 1) + 0.5))]


def windows_read(pages, block, window):
    """Reads a walk of the blocks at pages (in that order) makes through a read window of
    window bytes that starts at the block read and is dropped when a block lies outside
    it, as the engine's MdxIndex reads."""
    reads, start, end = 0, -1, -1
    for page in pages:
        offset = page * PAGE
        if offset < start or offset + block > end:
            reads += 1
            start, end = offset, offset + window
    return reads


def describe(tag, window, out):
    mdx = tag.mdx
    leaves, inner, depth = tag.walk()
    keys = sum(n for _, n, _ in leaves)
    leaf_fill = [n / tag.max_keys for _, n, _ in leaves]
    inner_fill = [(n + 1) / (tag.max_keys + 1) for _, n, _ in inner]
    pages = [p for p, _, _ in leaves]
    step = mdx.pages_per_block
    adjacent = sum(1 for a, b in zip(pages, pages[1:]) if b == a + step)
    forward = sum(1 for a, b in zip(pages, pages[1:]) if b > a + step)
    backward = sum(1 for a, b in zip(pages, pages[1:]) if b < a)
    gaps = sorted((b - a) // step for a, b in zip(pages, pages[1:]))
    out.append(f"  tag {tag.name}: key {tag.expression!r} type {tag.key_type}, key length "
               f"{tag.key_length}, item {tag.item} bytes, at most {tag.max_keys} keys a node")
    out.append(f"    depth {depth}; {len(inner)} inner nodes, {len(leaves)} leaves, {keys} keys")
    if leaves:
        out.append("    leaf fill: mean %.1f%%, min %.1f%%, 10th %.1f%%, median %.1f%%, full "
                   "(all %d keys) %d of %d" % (
                       100 * sum(leaf_fill) / len(leaf_fill), 100 * min(leaf_fill),
                       100 * percentile(leaf_fill, 0.1), 100 * percentile(leaf_fill, 0.5),
                       tag.max_keys, sum(1 for _, n, _ in leaves if n == tag.max_keys),
                       len(leaves)))
    if inner:
        out.append("    inner fill (pointers): mean %.1f%%" % (100 * sum(inner_fill) / len(inner_fill)))
    if len(pages) > 1:
        out.append("    leaves in key order on the disk: next block %d, further on %d, back %d "
                   "(of %d steps); gap in blocks: median %d, 90th %d, max %d" % (
                       adjacent, forward, backward, len(pages) - 1, percentile(gaps, 0.5),
                       percentile(gaps, 0.9), gaps[-1]))
        out.append("    leaf pages %d..%d; a walk in key order reads %d windows of %d bytes "
                   "(%.1f leaves a window)" % (
                       min(pages), max(pages), windows_read(pages, mdx.block, window), window,
                       len(pages) / max(1, windows_read(pages, mdx.block, window))))
    if leaves:
        first_block = leaves[0][2]
        samples = [tag.key(first_block, i) for i in range(min(3, leaves[0][1]))]
        out.append("    first keys: " + ", ".join(k.hex() for k in samples))
        if tag.key_type == "C":
            tails = set()
            for _, n, b in leaves[:50]:
                for i in range(n):
                    k = tag.key(b, i)
                    stripped = k.rstrip(b" \0")
                    tails.update(k[len(stripped):])
            out.append("    key padding bytes seen: " + (", ".join("%02x" % t for t in sorted(tails)) or "none"))
        pad = tag.item - 4 - tag.key_length
        if pad:
            out.append(f"    {pad} byte(s) after each key in its item")
    out.append(f"    header: node pages {tag.pages_used} (tree: "
               f"{(len(leaves) + len(inner)) * step}), first leaf {tag.first_leaf} "
               f"(tree: {pages[0] if pages else 0}), last leaf {tag.last_leaf} "
               f"(tree: {pages[-1] if pages else 0})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--window", type=int, default=65536)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    for path in args.files:
        mdx = Mdx(path)
        out = [f"{path}: block {mdx.block} bytes ({mdx.pages_per_block} pages), "
               f"{len(mdx.data)} bytes, {mdx.header_pages} pages counted, {len(mdx.tags)} tags"]
        for tag in mdx.tags:
            describe(tag, args.window, out)
        print("\n".join(out))


if __name__ == "__main__":
    sys.exit(main())
