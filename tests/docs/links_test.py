#!/usr/bin/env python3
"""Every relative link in README.md and docs/*.md resolves: the file or directory it names exists,
and an anchor ("file.md#a-heading", "#a-heading") is a heading of that file, made into an anchor as
GitHub makes it. Links in code (fenced, indented or between backticks) are not links.
With --readme, the README instead: a newcomer's page of at most 250 lines whose first command (an
indented code line) comes within its first 60.
    links_test.py [--readme] SOURCE_DIR"""
import os
import re
import sys
import unicodedata

INLINE = re.compile(r'!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)')
REFERENCE = re.compile(r'^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+["\'(].*)?$')
HEADING = re.compile(r'^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$')


def prose_lines(text):
    """The lines outside fenced and indented code, with code spans blanked."""
    fence = None
    previous_blank = True
    for line in text.split('\n'):
        stripped = line.lstrip()
        marker = re.match(r'(`{3,}|~{3,})', stripped)
        if fence:
            if marker and marker.group(1)[0] == fence[0] and len(marker.group(1)) >= len(fence):
                fence = None
            yield ''
            continue
        if marker and len(line) - len(stripped) < 4:
            fence = marker.group(1)
            yield ''
            continue
        if line.startswith('    ') and previous_blank:
            yield ''  # an indented code block (previous_blank stays: the block goes on)
            continue
        previous_blank = line.strip() == ''
        yield re.sub(r'(`+)(.+?)\1', lambda m: ' ' * len(m.group(0)), line)


def anchor(heading):
    """GitHub's anchor for a heading's text: its text without markup, lowercased, every character
    but letters, marks, digits, "_", "-" and spaces taken out, spaces made "-"."""
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', heading)  # a link's text stays
    text = re.sub(r'<[^>]+>', '', text)
    text = text.replace('`', '').replace('*', '')
    text = re.sub(r'(?<!\w)_+|_+(?!\w)', '', text)
    kept = ''.join(c for c in text.lower()
                   if c in ' -_' or unicodedata.category(c)[0] in 'LMN')
    return kept.replace(' ', '-')


def anchors_of(path, cache={}):
    if path not in cache:
        seen = {}
        found = set()
        with open(path, encoding='utf-8') as f:
            for line in prose_lines(f.read()):
                m = HEADING.match(line)
                if not m:
                    continue
                base = anchor(m.group(2))
                n = seen.get(base, 0)
                seen[base] = n + 1
                found.add(base if n == 0 else f'{base}-{n}')
        cache[path] = found
    return cache[path]


def check_readme(root):
    with open(os.path.join(root, 'README.md'), encoding='utf-8') as f:
        lines = f.read().split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    status = 0
    if len(lines) > 250:
        print(f'FAIL: README.md has {len(lines)} lines, more than 250 (the rest belongs in a guide)')
        status = 1
    first = next((n for n, (before, line) in enumerate(zip([''] + lines, lines), 1)
                  if line.startswith('    ') and line.strip() and before.strip() == ''), None)
    if first is None or first > 60:
        print(f'FAIL: README.md\'s first command is on line {first}, not within the first 60')
        status = 1
    if status == 0:
        print(f'PASS: README.md has {len(lines)} lines, its first command on line {first}')
    return status


def main():
    if sys.argv[1] == '--readme':
        return check_readme(sys.argv[2])
    root = sys.argv[1]
    pages = [os.path.join(root, 'README.md')]
    docs = os.path.join(root, 'docs')
    pages += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith('.md'))
    failures = []
    checked = 0
    for page in pages:
        with open(page, encoding='utf-8') as f:
            lines = list(prose_lines(f.read()))
        for number, line in enumerate(lines, 1):
            targets = [m.group(1) for m in INLINE.finditer(line)]
            ref = REFERENCE.match(line)
            if ref:
                targets.append(ref.group(1))
            for target in targets:
                if re.match(r'^[a-z][a-z0-9+.-]*:', target, re.I) or target == '':
                    continue  # http:, https:, mailto: and the like are not checked here
                checked += 1
                where = f'{os.path.relpath(page, root)}:{number}: {target}'
                path, _, fragment = target.partition('#')
                resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                if not os.path.exists(resolved):
                    failures.append(f'{where}: no such file')
                    continue
                if fragment:
                    if not resolved.endswith('.md'):
                        failures.append(f'{where}: an anchor in a file that is not Markdown')
                    elif fragment not in anchors_of(resolved):
                        failures.append(f'{where}: no heading makes the anchor #{fragment}')
    if checked == 0:
        print('FAIL: no relative link found (the pages are not where they were looked for)')
        return 1
    for failure in failures:
        print('FAIL:', failure)
    if failures:
        return 1
    print(f'PASS: {checked} relative links in {len(pages)} pages')
    return 0


if __name__ == '__main__':
    sys.exit(main())
